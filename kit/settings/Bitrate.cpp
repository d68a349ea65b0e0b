/*
 * Translates the bit rate choice into megabits and to and from its JSON form. Writing and reading
 * share one table, so a new case needs an entry there as well as in the switch.
 */
#include "kit/settings/Bitrate.h"

#include <array>
#include <utility>

namespace sorven {

namespace {
constexpr std::array<std::pair<const char*, Bitrate>, 3> kCases{{
    {"low", Bitrate::low},
    {"medium", Bitrate::medium},
    {"high", Bitrate::high},
}};
}  // namespace

std::uint64_t bitrateInMegabits(Bitrate bitrate) {
    switch (bitrate) {
        case Bitrate::low: return 10;
        case Bitrate::medium: return 25;
        case Bitrate::high: return 100;
    }
    return 25;
}

void to_json(nlohmann::json& json, Bitrate bitrate) {
    for (const auto& [name, value] : kCases) {
        if (value == bitrate) {
            json = nlohmann::json{{name, nlohmann::json::object()}};
            return;
        }
    }
    throw BitrateDecodingError("Unknown bit rate");
}

void from_json(const nlohmann::json& json, Bitrate& bitrate) {
    if (!json.is_object()) throw BitrateDecodingError("Expected an object for a bit rate.");
    int found = 0;
    const char* name = nullptr;
    Bitrate value = Bitrate::medium;
    // Goes through all cases instead of stopping at the first hit, so that {"low":{},"high":{}}
    // counts two and is refused. A count of one also guarantees that name is set when it is used
    // below.
    for (const auto& [caseName, caseValue] : kCases) {
        if (json.contains(caseName)) {
            ++found;
            name = caseName;
            value = caseValue;
        }
    }
    if (found != 1) throw BitrateDecodingError("Invalid number of keys found, expected one.");
    if (!json.at(name).is_object()) throw BitrateDecodingError("Expected an object for the bit rate case.");
    // Assigned last, so the caller's value is unchanged when anything above throws.
    bitrate = value;
}

}  // namespace sorven
