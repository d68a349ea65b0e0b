#include "kit/timeline/export/ExportReport.h"

#include <cstdio>

#include "kit/media/PictureLoss.h"

namespace sorven {

namespace {

// A movie's last picture may end up to a frame or two before its clip.
constexpr double lengthSlackSeconds = 2.0 / 30;

}  // namespace

bool ExportReport::degraded() const {
    return clipsLeftOut > 0 ||
           PictureLoss::isDegraded(static_cast<double>(pictures - picturesDropped), static_cast<double>(pictures)) ||
           PictureLoss::isDegraded(movieSeconds, expectedSeconds, lengthSlackSeconds);
}

std::string ExportReport::description() const {
    char text[160];
    std::snprintf(text, sizeof text, "dropped %lld of %lld pictures, %.2f of %.2f s, %d clips left out",
                  static_cast<long long>(picturesDropped), static_cast<long long>(pictures), movieSeconds,
                  expectedSeconds, clipsLeftOut);
    return text;
}

}  // namespace sorven
