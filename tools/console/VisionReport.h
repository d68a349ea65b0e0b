// The vision gate's outcome as the fields of a "vision" JSON line, for the
// tools that run the analysis: whether it runs, why, and what the
// calibration measured (milliseconds; null when it did not run).
#pragma once

#include <nlohmann/json.hpp>

#include "kit/compositing/vision/VisionGate.h"

namespace sorven::tools {

inline nlohmann::json visionReport(const vision::VisionGate::Outcome& outcome) {
    using Milliseconds = std::chrono::duration<double, std::milli>;
    const auto ms = [](Duration duration) { return Milliseconds(duration).count(); };
    nlohmann::json report = {
        {"capable", outcome.capable}, {"reason", outcome.reason}, {"budgetMs", ms(vision::VisionGate::pictureBudget)},
        {"msPerPicture", nullptr},    {"maskMs", nullptr},        {"facesMs", nullptr}};
    if (const auto& calibration = outcome.calibration) {
        report["msPerPicture"] = ms(calibration->perPicture());
        report["maskMs"] = ms(calibration->mask);
        report["facesMs"] = ms(calibration->faces);
    }
    return report;
}

}  // namespace sorven::tools
