// Small helpers over libplist nodes that the keyed coders and the codec
// share: ownership, exact dates and signed integers (which the library's
// node API cannot express directly), and UTF-8 checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <plist/plist.h>

namespace sorven::plistnodes {

// The property-list epoch, 2001-01-01 00:00:00 UTC, in Unix seconds.
inline constexpr std::int64_t referenceDateUnixSeconds = 978307200;

struct NodeDeleter {
    void operator()(void* node) const {
        if (node) plist_free(node);
    }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

// A date node holding exactly `secondsSince2001` (seconds since
// 2001-01-01 00:00:00 UTC, the property-list epoch).
plist_t makeDate(double secondsSince2001);
// The exact seconds of a date node; nothing when the node cannot be read.
std::optional<double> dateSeconds(plist_t dateNode);

// An integer node that every reader sees as this unsigned value.
plist_t makeUnsigned(std::uint64_t value);
// An integer node for a negative value (written as an 8-byte signed integer).
plist_t makeNegativeInteger(std::int64_t value);
// Whether an integer node whose raw 64 bits exceed INT64_MAX stands for a
// negative number rather than a large unsigned one.
bool integerIsNegative(plist_t integerNode);

bool isValidUtf8(std::string_view text);

}  // namespace sorven::plistnodes
