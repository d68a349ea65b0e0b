#include "app/model/canvas/SliderLabelFormatter.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace sorven {

std::string SliderLabelFormatter::text(double value) const {
    switch (kind_) {
        case Kind::percent: {
            // Slider values are finite and small; anything else still gives
            // a text rather than undefined behaviour.
            if (!std::isfinite(value)) return "0%";
            const double cut = std::trunc(value);
            constexpr double limit = static_cast<double>(std::numeric_limits<long long>::max());
            if (std::fabs(cut) >= limit) return "0%";
            return std::to_string(static_cast<long long>(cut)) + "%";
        }
        case Kind::scale: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%0.1fx", value);
            return buffer;
        }
        case Kind::custom: return format_ ? format_(value) : std::string();
    }
    return {};
}

}  // namespace sorven
