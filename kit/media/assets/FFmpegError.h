// FFmpeg's status codes (the negative AVERROR values) as std::error_code
// values of the "ffmpeg" category, so a failed open or decode reaches callers
// as an error they can log or compare, with FFmpeg's own text as message.
// Plain functions, any thread.
#pragma once

#include <string>
#include <system_error>

namespace sorven {

const std::error_category& ffmpegErrorCategory();

// `averror` is a negative FFmpeg status.
inline std::error_code ffmpegError(int averror) { return {averror, ffmpegErrorCategory()}; }

// "ffmpeg error -1094995529: Invalid data found when processing input": the
// text logs carry for a failed open or start.
std::string describe(const std::error_code& error);

}  // namespace sorven
