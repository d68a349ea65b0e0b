// Hashing of the stored fields of value-equal layers: every field is fed in
// order, and an absent optional feeds a marker of its own so that absent
// and present values (false, 0, "") never hash alike by construction.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "kit/core/Quad.h"

namespace sorven {

class ContentHash {
public:
    template <class T>
    ContentHash& add(const T& value) {
        mix(std::hash<T>{}(value));
        return *this;
    }
    template <class T>
    ContentHash& add(const std::optional<T>& value) {
        mix(value ? 1u : 0u);
        if (value) add(*value);
        return *this;
    }
    std::size_t value() const { return state_; }

private:
    void mix(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2); }

    std::size_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace sorven
