// One value of a daemon request, held as any type and written as a single
// property-list value. Only the three types the requests use can be written:
// a signed 64-bit integer, an unsigned 16-bit integer and a string.
#pragma once

#include <any>
#include <stdexcept>

namespace sorven {

class PlistNode;

// Thrown for a held value of any other type.
class PropertyListEncodingError : public std::invalid_argument {
public:
    PropertyListEncodingError() : std::invalid_argument("PropertyListValue cannot be encoded") {}
};

struct PropertyListValue {
    std::any value;

    // The value as a property-list node; throws `PropertyListEncodingError`.
    PlistNode encode() const;
};

}  // namespace sorven
