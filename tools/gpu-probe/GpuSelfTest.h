// The probe's self-test: draws colour bars on the GPU, converts them to the
// two planes of a '420f' picture with the conversion kernel and reads both
// back, comparing every sample with the bars' expected values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/Device.h"

namespace sorven::tools {

struct SelfTestResult {
    bool passed = false;
    std::string error;
    int width = 0;
    int height = 0;
    int maxLumaError = 0;  // code values
    int maxChromaError = 0;
    std::vector<std::uint8_t> bgra;  // the drawn bars, rows packed
};

SelfTestResult runSelfTest(gpu::Device& device, int width, int height);

}  // namespace sorven::tools
