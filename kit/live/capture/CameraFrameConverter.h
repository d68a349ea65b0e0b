// Turns camera frames into '420f' pictures: packed 4:2:2 (YUYV), MJPEG and
// NV12, in video or full range, become NV12 in full range with the camera's
// matrix carried in the picture's colour description. Chroma is averaged
// down where the source has more of it; video-range levels are stretched to
// full range. MJPEG is decoded with FFmpeg's decoder, kept between frames.
//
// One converter per stream thread: it keeps the decoder and its buffers.
#pragma once

#include <memory>
#include <string>

#include "kit/live/capture/CameraFrame.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class CameraFrameConverter {
public:
    CameraFrameConverter();
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // Fills `destination` ('420f', the frame's size). False, with the reason
    // in `error`, for a short or damaged frame or a mismatched destination;
    // the destination's pixels are then unspecified.
    bool convert(const CameraFrame& frame, const PixelBuffer& destination, std::string* error = nullptr);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace sorven
