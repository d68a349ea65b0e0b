// A width and a height of any type: whole pixels as Size<std::int64_t> (the
// compositor's output, pixel buffers, encoders), view and drawing sizes as
// Size<double>. Conversions from floating point to whole numbers truncate
// toward zero and clamp to the 64-bit range (NaN gives 0), so a broken view
// size can never crash a conversion.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>

#include "kit/core/SaturatingCast.h"

namespace sorven {

template <class T>
struct Size {
    T width{};
    T height{};

    friend constexpr bool operator==(const Size&, const Size&) requires std::equality_comparable<T>
    = default;

    // The same size as floating-point drawing values.
    constexpr Size<double> doubleSize() const requires std::integral<T> || std::floating_point<T> {
        return {static_cast<double>(width), static_cast<double>(height)};
    }

    // Whole pixels from a floating-point size.
    static constexpr Size from(const Size<double>& size) requires std::integral<T> {
        return {truncatedClamped<T>(size.width), truncatedClamped<T>(size.height)};
    }

    constexpr Size<std::int64_t> intSize() const requires std::floating_point<T> {
        return Size<std::int64_t>::from(doubleSize());
    }

    // Each side times `factor`, truncated: 1920x1080 * 0.3333 is 639x359.
    friend constexpr Size operator*(const Size& size, double factor) requires std::integral<T> {
        return {truncatedClamped<T>(static_cast<double>(size.width) * factor),
                truncatedClamped<T>(static_cast<double>(size.height) * factor)};
    }
};

}  // namespace sorven

template <class T>
struct std::hash<sorven::Size<T>> {
    std::size_t operator()(const sorven::Size<T>& s) const noexcept {
        std::size_t h = std::hash<T>{}(s.width);
        return h ^ (std::hash<T>{}(s.height) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
