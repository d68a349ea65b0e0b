// The compositing shader library: a folder "SorvenKit_VideoPipeline.bundle"
// of GLSL bodies, one file "<function name>.glsl" per entry point. Every
// function gets the shared YCbCr matrix constants in front of its body, so
// the input pass and the RGBA-to-YCbCr kernel use one matrix. The folder is
// found where the executable's own installation keeps it (share/sorven
// beside its bin folder), then beside the executable (the build tree), then
// in the share folder the build was configured for; never in the working
// directory.
//
// Read-only after opening; safe to use from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorven {

// One entry point: its name and complete source (a body for the GPU layer).
struct ShaderFunction {
    std::string name;
    std::string source;
};

class ShaderLibrary {
public:
    static constexpr std::string_view bundleName = "SorvenKit_VideoPipeline.bundle";
    // Function files larger than this are refused.
    static constexpr std::uintmax_t maxFunctionBytes = 256 * 1024;

    // The first bundle folder that exists: <executable's folder>/../share/
    // sorven/<bundle>, <executable's folder>/<bundle>, <configured share>/
    // sorven/<bundle>.
    static std::optional<std::filesystem::path> locateBundle();
    // Nothing when `folder` is not a directory (`error` says why).
    static std::shared_ptr<ShaderLibrary> open(const std::filesystem::path& folder, std::string* error = nullptr);

    // Nothing when the bundle has no such function (or it cannot be read).
    std::shared_ptr<const ShaderFunction> makeFunction(std::string_view name) const;
    // How often makeFunction was asked, for callers that cache functions.
    std::size_t functionRequests() const { return requests_.load(); }
    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit ShaderLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path folder_;
    mutable std::atomic<std::size_t> requests_{0};
};

}  // namespace sorven
