// Shader bundles for compositing tests: the built bundle, or a copy of it in
// a temporary folder with some functions left out or replaced.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/ShaderLibrary.h"
#include "media/gpu/GpuTestDevice.h"
#include "support/TestSupport.h"

namespace sorven::test {

inline std::filesystem::path builtBundle() {
    auto folder = ShaderLibrary::locateBundle();
    EXPECT_TRUE(folder.has_value()) << "the shader bundle is copied beside the test binaries";
    return folder.value_or(std::filesystem::path());
}

// A copy of the built bundle without `missing`, with `replaced` written as given.
inline std::shared_ptr<ShaderLibrary> bundleCopy(const TempDir& dir, const std::vector<std::string>& missing,
                                                 const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
    const auto folder = dir / std::string(ShaderLibrary::bundleName);
    std::filesystem::copy(builtBundle(), folder, std::filesystem::copy_options::recursive);
    for (const auto& name : missing) std::filesystem::remove(folder / (name + ".glsl"));
    for (const auto& [name, body] : replaced) std::ofstream(folder / (name + ".glsl")) << body;
    return ShaderLibrary::open(folder);
}

inline std::unique_ptr<PipelineStateLibrary> stateLibrary(std::shared_ptr<ShaderLibrary> shaders) {
    configureConstantsForTests();  // a failed build logs
    return std::make_unique<PipelineStateLibrary>(gpuTestDevice(), std::move(shaders));
}

}  // namespace sorven::test
