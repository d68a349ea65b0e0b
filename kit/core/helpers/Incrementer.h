// The number at the start or end of a name ("001_Camera", "Clip_7"), which
// the file-name counter bumps to find a free name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorven {

enum class IncrementerMode { prefix, suffix };

struct Incrementer {
    std::int64_t increment = 0;  // the number found
    std::size_t offset = 0;      // where it stands in the name, in bytes
    std::size_t length = 0;
    bool operator==(const Incrementer&) const = default;
};

// The run of numeric characters at the chosen end of the name, when it is
// made of ASCII digits only and fits a signed 64-bit integer. A run holding
// other numerals (superscripts, other scripts) is no counter at all.
std::optional<Incrementer> incrementer(std::string_view name, IncrementerMode mode);

}  // namespace sorven
