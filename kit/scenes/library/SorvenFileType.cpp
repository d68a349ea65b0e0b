/*
 * Maps a kind of file to its extension, given without a leading dot; a value outside the
 * enumeration falls past the switch and also gets "unknown".
 */
#include "kit/scenes/library/SorvenFileType.h"

namespace sorven {

std::string_view fileExtension(SorvenFileType type) {
    switch (type) {
        case SorvenFileType::audio: return "caf";
        case SorvenFileType::video: return "mp4";
        case SorvenFileType::muxed: return "heic";
        case SorvenFileType::project: return "sorven";
        case SorvenFileType::image: return "png";
        case SorvenFileType::downloaded: return "zip";
        case SorvenFileType::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace sorven
