// The kinds of scene layer. The raw value is the "type" of an overlay's
// JSON; each kind has an icon for a layer that can show its content and
// one for a layer that cannot (no camera, no screen, no picture).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/scenes/SceneImages.h"

namespace sorven {

class OverlayType {
public:
    enum Value : std::uint8_t { camera, screen, image, text, video };

    constexpr OverlayType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "camera", "screen", "image", "text", "video".
    std::string_view rawValue() const;
    static std::optional<OverlayType> fromRawValue(std::string_view rawValue);
    static const std::array<OverlayType, 5>& allCases();

    // "Icon-Canvas-Camera", "Icon-Canvas-No-Camera", ...
    std::string_view iconOnName() const;
    std::string_view iconOffName() const;
    // From the core resources, read once; null (logged once) when missing.
    SceneImages::ImagePtr iconOn() const;
    SceneImages::ImagePtr iconOff() const;

private:
    Value value_;
};

}  // namespace sorven
