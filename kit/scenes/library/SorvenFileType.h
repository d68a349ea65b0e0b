// The kinds of new files the media library names, each with its extension.
// The library never classifies existing files by kind; its records tell
// projects, clips and pictures apart by extension.
#pragma once

#include <string_view>

namespace sorven {

enum class SorvenFileType {
    audio,       // "caf"
    video,       // "mp4"
    muxed,       // "heic"
    project,     // "sorven": a project package, which is a folder
    image,       // "png"
    downloaded,  // "zip": a downloaded scene pack
    unknown,     // "unknown"
};

std::string_view fileExtension(SorvenFileType type);

}  // namespace sorven
