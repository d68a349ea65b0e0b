// The machine's model identifier, reported with the signed-in user: the DMI
// product name the firmware gives, or "unknown". Read once per process.
#pragma once

#include <string>
#include <string_view>

namespace sorven {

class ModelIdentifier {
public:
    static const std::string& current();
    // The text of the raw bytes: valid UTF-8 trimmed of control characters
    // at both ends, else (or when nothing is left) "unknown".
    static std::string fromBytes(std::string_view bytes);
};

}  // namespace sorven
