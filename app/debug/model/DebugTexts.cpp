/*
 * Formats and compares small values for the debug pages, using nothing but the arguments.
 */
#include "app/debug/model/DebugTexts.h"

namespace sorven::debugwindow {

std::string fpsText(std::uint8_t fps) { return std::to_string(fps) + "fps"; }

bool isLowFrameRate(std::uint8_t fps) { return fps >= 1 && fps <= 26; }

bool alreadyLaunchedCurrentVersion(const std::optional<std::string>& stored,
                                   const std::optional<std::string>& current) {
    // Two empty optionals are equal; an empty and a filled one are not.
    return stored == current;
}

}  // namespace sorven::debugwindow
