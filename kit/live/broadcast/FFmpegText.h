// FFmpeg's text for one of its negative statuses, for error lines.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace sorven {

inline std::string ffmpegText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

}  // namespace sorven
