/*
 * Tries each supported type in turn with the pointer form of `any_cast`, which gives null on a
 * mismatch. The match is exact: a plain `int` or a string literal fits none and throws.
 */
#include "kit/link/usbmux/PropertyListValue.h"

#include <cstdint>
#include <string>

#include "kit/link/usbmux/PlistNode.h"

namespace sorven {

PlistNode PropertyListValue::encode() const {
    if (auto* number = std::any_cast<std::int64_t>(&value))
        return PlistNode::integer(static_cast<std::uint64_t>(*number));
    if (auto* port = std::any_cast<std::uint16_t>(&value)) return PlistNode::integer(*port);
    if (auto* text = std::any_cast<std::string>(&value)) return PlistNode::string(*text);
    throw PropertyListEncodingError();
}

}  // namespace sorven
