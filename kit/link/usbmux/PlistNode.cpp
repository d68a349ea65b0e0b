/*
 * Converts between property-list bytes and libplist nodes and reads typed members out of
 * dictionaries. Incoming bytes pass a size check, a format check and the guard's limits before
 * libplist parses them, and a refusal at any step yields an empty node. Serialised output is
 * copied into a vector, and libplist's buffer is then released.
 */
#include "kit/link/usbmux/PlistNode.h"

#include <cstdlib>
#include <limits>

#include "kit/messages/PropertyListGuard.h"

namespace sorven {

PlistNode PlistNode::parse(std::span<const std::uint8_t> bytes) {
    // libplist takes a 32-bit length, so a longer input would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    // Whatever listens at the daemon's path is another process: its replies
    // are measured before the parser, which trusts what it reads, sees them.
    // Daemon replies are a few small dictionaries.
    static constexpr PropertyListGuard::Limits limits{8, 4096, std::size_t{1} << 20};
    auto format = PropertyListGuard::formatOf(bytes);
    if (format == PropertyListGuard::Format::unknown) return {};
    auto refusal = format == PropertyListGuard::Format::binary ? PropertyListGuard::checkBinary(bytes, limits)
                                                               : PropertyListGuard::checkXml(bytes, limits);
    if (refusal) return {};
    // Stays null when parsing fails, which makes the returned handle test false.
    plist_t node = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    return PlistNode(node);
}

std::vector<std::uint8_t> PlistNode::xml() const {
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(get(), &text, &length);
    // If libplist produced no text, the range is empty and so is the result.
    std::vector<std::uint8_t> bytes(text, text + (text ? length : 0));
    plist_to_xml_free(text);
    return bytes;
}

std::vector<std::uint8_t> PlistNode::binary() const {
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(get(), &data, &length);
    std::vector<std::uint8_t> bytes(data, data + (data ? length : 0));
    plist_to_bin_free(data);
    return bytes;
}

std::optional<std::string> PlistNode::stringMember(plist_t dictionary, const char* key) {
    plist_t item = dictionary ? plist_dict_get_item(dictionary, key) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (!text) return std::nullopt;
    // The text belongs to the node, so it is copied; using the length keeps any embedded zero
    // bytes.
    return std::string(text, length);
}

// An unsigned value beyond the signed range also comes back negative: 18446744073709551615 reads
// as -1.
std::optional<std::int64_t> PlistNode::integerMember(plist_t dictionary, const char* key) {
    plist_t item = dictionary ? plist_dict_get_item(dictionary, key) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_UINT) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(item, &value);
    // libplist keeps every integer as 64 bits; negative ones come back in
    // two's complement, which the cast restores.
    return static_cast<std::int64_t>(value);
}

// The result is borrowed from the dictionary: it must not be freed or wrapped in an owning node,
// and it is valid only while the dictionary lives.
plist_t PlistNode::dictionaryMember(plist_t dictionary, const char* key) {
    plist_t item = dictionary ? plist_dict_get_item(dictionary, key) : nullptr;
    return item && plist_get_node_type(item) == PLIST_DICT ? item : nullptr;
}

}  // namespace sorven
