// The compute kernel that turns a composed RGBA frame into the luma and
// CbCr planes of a full-range 4:2:0 ('420f') picture, with the BT.709
// full-range matrix of YCbCrMatrix.h, the one the CPU conversions use.
// Encoded by encodeRGBAToYCbCr (EncoderHelpers.h).
#pragma once

#include <memory>
#include <string>

#include "kit/media/gpu/Device.h"

namespace sorven::gpu {

// The kernel's source: the shared matrix constants, then its body.
std::string rgbaToYCbCrKernelSource();
// Nothing when the kernel does not build on `device` (`error` says why).
std::shared_ptr<ComputePipelineState> makeRgbaToYCbCrPipelineState(Device& device, std::string* error = nullptr);

}  // namespace sorven::gpu
