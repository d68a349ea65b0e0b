#include "kit/messages/PropertyListNodes.h"

#include "kit/core/helpers/Utf8.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace sorven::plistnodes {

namespace {

// A one-object binary property list: the 8-byte magic, the object (marker
// and big-endian payload), a one-entry offset table and the 32-byte trailer.
plist_t parseSingle(std::uint8_t marker, std::uint64_t bits, std::size_t width = 8) {
    std::array<char, 8 + 1 + 16 + 1 + 32> list{};
    std::memcpy(list.data(), "bplist00", 8);
    list[8] = static_cast<char>(marker);
    for (std::size_t i = 0; i < 8; ++i) list[9 + width - 8 + i] = static_cast<char>(bits >> (56 - 8 * i));
    const std::size_t table = 9 + width;
    list[table] = 8;  // object 0 starts right after the magic
    char* trailer = list.data() + table + 1;
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // object reference size
    trailer[15] = 1;  // one object
    trailer[31] = static_cast<char>(table);
    plist_t node = nullptr;
    plist_from_bin(list.data(), static_cast<std::uint32_t>(table + 1 + 32), &node);
    return node;
}

// The marker byte and payload of the single object a node serialises to.
std::optional<std::pair<std::uint8_t, std::uint64_t>> serialisedScalar(plist_t node) {
    // The library serialises a node together with its parents' links only
    // through a copy, so the original stays untouched.
    NodePtr copy(plist_copy(node));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(copy.get(), &bytes, &length);
    if (!bytes) return std::nullopt;
    std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(bytes, &plist_to_bin_free);
    if (length < 8 + 1 + 32) return std::nullopt;
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes);
    const std::uint8_t* trailer = u + length - 32;
    const unsigned offsetSize = trailer[6];
    std::uint64_t tableOffset = 0;
    for (int i = 24; i < 32; ++i) tableOffset = (tableOffset << 8) | trailer[i];
    if (offsetSize == 0 || offsetSize > 8 || tableOffset + offsetSize > length - 32u) return std::nullopt;
    std::uint64_t objectOffset = 0;
    for (unsigned i = 0; i < offsetSize; ++i) objectOffset = (objectOffset << 8) | u[tableOffset + i];
    if (objectOffset + 1 > tableOffset) return std::nullopt;
    const std::uint8_t marker = u[objectOffset];
    const std::size_t width = (marker >> 4) == 0x1 ? (1u << (marker & 0xF)) : 8u;
    if (objectOffset + 1 + width > tableOffset) return std::nullopt;
    std::uint64_t payload = 0;
    // A 16-byte integer keeps its value in the low 8 bytes.
    const std::size_t skip = width > 8 ? width - 8 : 0;
    for (std::size_t i = skip; i < width; ++i) payload = (payload << 8) | u[objectOffset + 1 + i];
    return std::make_pair(marker, payload);
}

}  // namespace

plist_t makeDate(double secondsSince2001) { return parseSingle(0x33, std::bit_cast<std::uint64_t>(secondsSince2001)); }

std::optional<double> dateSeconds(plist_t dateNode) {
    const auto scalar = serialisedScalar(dateNode);
    if (!scalar || scalar->first != 0x33) return std::nullopt;
    return std::bit_cast<double>(scalar->second);
}

plist_t makeNegativeInteger(std::int64_t value) { return parseSingle(0x13, static_cast<std::uint64_t>(value)); }

plist_t makeUnsigned(std::uint64_t value) {
    // The library writes every eight-byte integer as signed, so values past
    // the signed range need the 16-byte form to keep their meaning.
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return plist_new_uint(value);
    return parseSingle(0x14, value, 16);
}

bool integerIsNegative(plist_t integerNode) {
    const auto scalar = serialisedScalar(integerNode);
    // Eight-byte integers are signed; larger unsigned values use 16 bytes.
    return scalar && scalar->first == 0x13 && (scalar->second >> 63) != 0;
}

bool isValidUtf8(std::string_view text) { return utf8::isValid(text); }

}  // namespace sorven::plistnodes
