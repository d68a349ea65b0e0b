// The host's one picture format: NV12 1920x1080 in a single block (luma
// rows, then interleaved CbCr rows at half height, no row padding), as the
// PipeWire node offers it. A pure copy, on whatever thread hands pictures on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/camera/interface/SorvenCameraPlugin.h"

namespace sorven::camera {

struct NV12Frame {
    static constexpr int width = 1920, height = 1080;
    static constexpr std::size_t lumaBytes = std::size_t{width} * height;
    static constexpr std::size_t bytes = lumaBytes * 3 / 2;
};

// Copies the sample's picture into `out` (NV12Frame::bytes long). A picture
// of another size or format becomes black rather than garbage; false then.
bool copySampleIntoNV12(const SorvenCameraSampleBuffer& sample, std::uint8_t* out);

}  // namespace sorven::camera
