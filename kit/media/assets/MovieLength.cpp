/*
 * Opens the movie, asks the demuxer for its length without selecting a track, and turns a length
 * that is not numeric into an error.
 */
#include "kit/media/assets/MovieLength.h"

#include "kit/media/MediaStatus.h"
#include "kit/media/assets/MovieDemuxer.h"

namespace sorven {

Result<MediaTime> movieLength(const std::filesystem::path& path) {
    auto demuxer = MovieDemuxer::open(path);
    if (!demuxer) return demuxer.error();
    const MediaTime length = (*demuxer)->duration();
    if (!length.isNumeric()) return MediaStatus::invalidParameter;
    return length;
}

}  // namespace sorven
