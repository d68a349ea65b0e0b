// A scene's look: one of fifteen named colour treatments the compositor
// applies to camera scenes. The raw value is the name people see and the
// JSON form; fourteen looks are offered in the filter drawer, each with a
// cover picture from the core resources (party has neither).
//
// A value; `themesInDrawer` and the covers are process-wide and safe to use
// from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/scenes/SceneImages.h"

namespace sorven {

class JsonCodingPath;

class Theme {
public:
    enum Value : std::uint8_t {
        neutral,
        lisboa,
        berlin,
        losAngeles,
        stockholm,
        fiji,
        tokyo,
        barcelona,
        auckland,
        paris,
        reykjavik,
        singapore,
        tallinn,
        dallas,
        party,
    };

    constexpr Theme(Value value = neutral) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "Neutral", "Los Angeles", ...
    std::string_view rawValue() const;
    // Exact match, letter case and spaces included.
    static std::optional<Theme> fromRawValue(std::string_view rawValue);
    // The fifteen looks in declaration order.
    static const std::array<Theme, 15>& allCases();

    // The looks the filter drawer offers, in its order.
    static std::vector<Theme> themesInDrawer();

    // "cover-None", "cover-LosAngeles", ...; nothing for party.
    std::optional<std::string_view> coverImageName() const;
    // Loaded once per process; null for party or a cover missing from the
    // resources (logged once).
    SceneImages::ImagePtr coverImage() const;

    // A lone theme is its raw value; reading an unknown name throws
    // JsonDecodingError. (A scene reads its theme leniently.)
    nlohmann::json toJson() const;
    static Theme fromJson(const nlohmann::json& value, const JsonCodingPath& at);

private:
    Value value_;
};

}  // namespace sorven
