// Shader bundles for compositing tests: the built bundle, or a copy of it in
// a temporary folder with some functions left out or replaced; state
// libraries over them on the shared device.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/ShaderLibrary.h"
#include "kit/media/gpu/SharedGpu.h"
#include "support/TestSupport.h"

// Compositing tests draw on the process's shared device, as the compositor
// does, so textures from the shared cache and loader work with their states.
#define SORVEN_REQUIRE_GPU() SORVEN_REQUIRE_SERVICE(::sorven::SharedGpu::device() != nullptr, "a GL 4.5 device")

namespace sorven::test {

inline std::filesystem::path builtBundle() {
    auto folder = ShaderLibrary::locateBundle();
    EXPECT_TRUE(folder.has_value()) << "the shader bundle is copied beside the test binaries";
    return folder.value_or(std::filesystem::path());
}

// A copy of the built bundle without `missing`, with `replaced` written as given.
inline std::shared_ptr<ShaderLibrary> bundleCopy(
    const TempDir& dir, const std::vector<std::string>& missing,
    const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
    const auto folder = dir / std::string(ShaderLibrary::bundleName);
    std::filesystem::copy(builtBundle(), folder, std::filesystem::copy_options::recursive);
    for (const auto& name : missing) std::filesystem::remove(folder / (name + ".glsl"));
    for (const auto& [name, body] : replaced) std::ofstream(folder / (name + ".glsl")) << body;
    return ShaderLibrary::open(folder);
}

inline std::unique_ptr<PipelineStateLibrary> stateLibrary(std::shared_ptr<ShaderLibrary> shaders) {
    configureConstantsForTests();  // a failed build logs
    return std::make_unique<PipelineStateLibrary>(SharedGpu::device(), std::move(shaders));
}

}  // namespace sorven::test
