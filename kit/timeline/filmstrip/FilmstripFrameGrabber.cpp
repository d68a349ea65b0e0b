#include "kit/timeline/filmstrip/FilmstripFrameGrabber.h"

#include "kit/core/Log.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/media/assets/MovieLength.h"

namespace sorven {

std::vector<SampleBuffer> grabFilmstripFrames(const std::filesystem::path& file, const std::vector<MediaTime>& times) {
    std::vector<SampleBuffer> frames;
    // The reader hands out the last frame for any time past the end; a
    // picture of the end is not a picture of that time.
    auto length = movieLength(file);
    if (!length) {
        Log::warning("No thumbnails from " + file.string() + ": " + length.error().message(), /*once=*/true);
        return frames;
    }
    for (const auto& time : times) {
        if (!time.isNumeric() || time < MediaTime::zero() || time >= *length) continue;
        auto reader = AssetReader::make(file, pixelFormatCode(PixelFormat::nv12FullRange), time,
                                        time + MediaTime::make(1, 1000), /*shouldReadVideo=*/true,
                                        /*shouldReadAudio=*/false);
        if (!reader) continue;
        auto sample = (*reader)->copyNextVideoSampleBuffer();
        if (!sample || !sample->imageBuffer()) continue;
        auto frame = SampleBuffer::make(*sample->imageBuffer(), std::nullopt);
        if (frame) frames.push_back(std::move(*frame));
    }
    return frames;
}

}  // namespace sorven
