/*
 * Gives FFmpeg's negative status codes a std::error_category, with text from av_strerror() or a
 * fallback naming the number.
 */
#include "kit/media/assets/FFmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sorven {

namespace {
class FFmpegCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ffmpeg"; }
    std::string message(int code) const override {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        if (av_strerror(code, text, sizeof text) < 0) return "unknown FFmpeg error " + std::to_string(code);
        return text;
    }
};
}  // namespace

const std::error_category& ffmpegErrorCategory() {
    // std::error_code compares categories by address, so all codes must share this one object.
    static const FFmpegCategory category;
    return category;
}

// Takes name and text from the error's own category, so codes of other categories work too.
std::string describe(const std::error_code& error) {
    return std::string(error.category().name()) + " error " + std::to_string(error.value()) + ": " + error.message();
}

}  // namespace sorven
