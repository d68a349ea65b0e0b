// How automatic framing places and follows the subject: horizontal
// placement, how fast the crop follows, and how far it zooms in. A value;
// the automatic framer reads `Framing::value` as its horizontal offset and
// `Speed::value` as its easing rate.
//
// JSON: {"framing": "left"|"center"|"right", "speed": "slow"|"medium"|"fast",
// "zoom": number}, all required, read in that order; the zoom is taken as
// stored, even outside the control's range.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sorven {

class JsonCodingPath;

struct AutoFrameSettings {
    enum class Framing { left, center, right };
    enum class Speed { slow, medium, fast };

    static constexpr double zoomMin = 1.1;
    static constexpr double zoomMax = 1.6;

    Framing framing = Framing::center;
    Speed speed = Speed::slow;
    double zoom = 1.2;

    // 0.1667 (left), 0 (center), -0.1667 (right).
    static double value(Framing framing);
    // 0.05 (slow), 1.0 (medium), 2.0 (fast).
    static double value(Speed speed);

    static std::string_view rawValue(Framing framing);
    static std::string_view rawValue(Speed speed);
    // Exact, lower-case matches.
    static std::optional<Framing> framingFromRawValue(std::string_view rawValue);
    static std::optional<Speed> speedFromRawValue(std::string_view rawValue);

    nlohmann::json toJson() const;
    // Throws JsonDecodingError at the first missing or invalid key.
    static AutoFrameSettings fromJson(const nlohmann::json& value, const JsonCodingPath& at);
};

}  // namespace sorven
