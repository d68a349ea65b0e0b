// Small texts and rules of the debug pages that need no toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorven::debugwindow {

// "30fps".
std::string fpsText(std::uint8_t fps);
// A rate shown as a warning: from 1 to 26 frames per second. Nothing
// counted (0) is not a warning.
bool isLowFrameRate(std::uint8_t fps);
// Whether this version was launched before: the stored version equals the
// current one, or neither is known.
bool alreadyLaunchedCurrentVersion(const std::optional<std::string>& stored, const std::optional<std::string>& current);

}  // namespace sorven::debugwindow
