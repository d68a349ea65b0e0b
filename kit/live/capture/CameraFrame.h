// One picture as a camera hands it over, before conversion: its layout, the
// colour its numbers mean and when it was captured. The bytes belong to the
// camera and are valid only during the call that hands the frame over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/media/ColorDescription.h"
#include "kit/platform/Clock.h"

namespace sorven {

enum class CameraPixelFormat {
    yuyv,   // packed 4:2:2, Y0 Cb Y1 Cr
    mjpeg,  // one JPEG picture per frame
    nv12,   // a luma plane, then interleaved Cb Cr at half size
};

const char* cameraPixelFormatName(CameraPixelFormat format);

struct CameraFrame {
    CameraPixelFormat format = CameraPixelFormat::yuyv;
    int width = 0;
    int height = 0;
    // Bytes per row of the packed picture or of the luma plane (NV12: the
    // chroma rows have the same length and start right after the last luma
    // row); nothing for MJPEG.
    std::size_t bytesPerRow = 0;
    std::span<const std::uint8_t> data;
    // What the numbers mean (MJPEG says it itself: full range).
    ColorDescription color{ColorRange::video, ColorMatrix::bt601};
    // When the camera took it, on the host clock.
    Instant captured{};
};

}  // namespace sorven
