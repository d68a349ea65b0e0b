#include "kit/media/assets/RegularMovieFile.h"

#include "kit/media/assets/FFmpegError.h"
#include "kit/platform/RegularFile.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sorven {

Result<RegularMovieFile> RegularMovieFile::open(const std::filesystem::path& path) {
    RegularFileFailure failure;
    auto file = openRegularFile(path, failure);
    if (!file) return failure.kind ? failure.kind : ffmpegError(AVERROR(failure.code));
    // The descriptor's own entry: opening it opens the file it refers to,
    // not whatever the path names by then.
    std::string url = "file:/proc/self/fd/" + std::to_string(file->get());
    return RegularMovieFile(std::move(file), std::move(url));
}

}  // namespace sorven
