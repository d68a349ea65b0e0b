/*
 * Repacks a plug-in sample into the host's unpadded NV12 block, or fills the block with black when
 * the sample does not match. Either way all of `out` is written, so it never keeps parts of an
 * earlier picture.
 */
#include "plugins/camera/host/NV12Frame.h"

#include <cstring>

#include "plugins/common/FourCC.h"

namespace sorven::camera {

bool copySampleIntoNV12(const SorvenCameraSampleBuffer& sample, std::uint8_t* out) {
    constexpr int width = NV12Frame::width, height = NV12Frame::height;
    const auto* format = sample.formatDescription;
    const bool fits = format && format->pixelFormat == plugin::fourCC("420f") && sample.planeCount == 2 &&
                      sample.planes[0].width == width && sample.planes[0].height == height &&
                      sample.planes[1].width * 2 >= width && sample.planes[1].height * 2 >= height &&
                      sample.planes[0].bytesPerRow >= std::size_t{width} &&
                      sample.planes[1].bytesPerRow >= std::size_t{width} && sample.planes[0].baseAddress &&
                      sample.planes[1].baseAddress;
    if (!fits) {
        std::memset(out, 0, NV12Frame::lumaBytes);
        // In full-range video black is luma 0 with chroma 128, the neutral value; zeroed chroma
        // would show as green.
        std::memset(out + NV12Frame::lumaBytes, 128, NV12Frame::bytes - NV12Frame::lumaBytes);
        return false;
    }
    // Copied row by row because source rows may be padded: with 2048 bytes per row, row 1 is read
    // at 2048 and written at 1920.
    for (int row = 0; row < height; ++row)
        std::memcpy(out + std::size_t(row) * width,
                    sample.planes[0].baseAddress + std::size_t(row) * sample.planes[0].bytesPerRow, width);
    // 540 rows of 960 CbCr pairs, so each is again 1920 bytes.
    for (int row = 0; row < height / 2; ++row)
        std::memcpy(out + NV12Frame::lumaBytes + std::size_t(row) * width,
                    sample.planes[1].baseAddress + std::size_t(row) * sample.planes[1].bytesPerRow, width);
    return true;
}

}  // namespace sorven::camera
