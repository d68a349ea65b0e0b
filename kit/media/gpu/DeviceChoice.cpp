/*
 * Decides from names and reported GL facts alone which GPU to use and what it may do. chooseDevice
 * turns the default's name, and if need be the listed names, into a choice that its caller then
 * opens. evaluateCapability works on the facts of an opened context and asks isSoftwareRenderer
 * last. The AMD tests are case-sensitive, the software renderer tests are not.
 */
#include "kit/media/gpu/DeviceChoice.h"

#include <algorithm>
#include <cctype>

namespace sorven::gpu {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which
    // it does not accept.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool beginsWithAMD(std::string_view name) { return name.starts_with("AMD"); }

}  // namespace

std::optional<DeviceChoice> chooseDevice(const std::optional<std::string>& defaultName,
                                         const std::function<std::vector<std::string>()>& listedNames) {
    if (!defaultName) return std::nullopt;
    if (defaultName->find("AMD") == std::string::npos) return DeviceChoice{};
    const std::vector<std::string> names = listedNames ? listedNames() : std::vector<std::string>{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The index counts in the order listedNames gave. With a default of "X AMD" and the list
        // "AMD 1", "X AMD", the result is index 1, since that name only holds the letters further
        // on.
        if (!beginsWithAMD(names[i])) return DeviceChoice{false, i};
    }
    return DeviceChoice{};
}

bool supportsColorAttachmentFragmentInput(std::string_view deviceName, bool hasFramebufferFetch) {
    return hasFramebufferFetch && !beginsWithAMD(deviceName);
}

bool isSoftwareRenderer(std::string_view renderer) {
    return containsIgnoringCase(renderer, "llvmpipe") || containsIgnoringCase(renderer, "softpipe") ||
           containsIgnoringCase(renderer, "swrast") || containsIgnoringCase(renderer, "software rasterizer");
}

Capability evaluateCapability(const GLInfo* info, std::optional<bool> forced) {
    // The setting is read before info, so a forced answer is given even when info is null.
    if (forced) {
        return {*forced,
                *forced ? "forced on by the forceCapableGPU setting" : "forced off by the forceCapableGPU setting"};
    }
    if (!info) return {false, "no GPU device"};
    if (!info->coreProfile || !info->atLeast(4, 5))
        return {false, "OpenGL " + std::to_string(info->majorVersion) + "." + std::to_string(info->minorVersion) +
                           (info->coreProfile ? " core" : "") + " is below 4.5 core"};
    // Compute shaders are core from 4.3 on, so the version test covers them.
    if (isSoftwareRenderer(info->renderer)) return {false, "software rasterizer: " + info->renderer};
    return {true, "OpenGL 4.5 core with compute shaders on " + info->renderer};
}

}  // namespace sorven::gpu
