/*
 * Reads the firmware's product name from sysfs once and cleans it into a text that can be
 * reported, with "unknown" standing in on failure.
 */
#include "kit/account/ModelIdentifier.h"

#include <fstream>

#include "kit/core/helpers/Utf8.h"

namespace sorven {

std::string ModelIdentifier::fromBytes(std::string_view bytes) {
    // Takes an unsigned char because a signed byte of 0x80 or above would be negative, count as
    // below 0x20 and be trimmed from UTF-8 text.
    auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    while (!bytes.empty() && control(static_cast<unsigned char>(bytes.front()))) bytes.remove_prefix(1);
    while (!bytes.empty() && control(static_cast<unsigned char>(bytes.back()))) bytes.remove_suffix(1);
    if (bytes.empty() || !utf8::isValid(bytes)) return "unknown";
    return std::string(bytes);
}

const std::string& ModelIdentifier::current() {
    static const std::string identifier = [] {
        std::ifstream in("/sys/class/dmi/id/product_name", std::ios::binary);
        if (!in) return std::string("unknown");
        std::string bytes(256, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A name shorter than the buffer ends the read early and sets the stream's fail state, so
        // the length comes from gcount, not from the stream's state.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return fromBytes(bytes);
    }();
    return identifier;
}

}  // namespace sorven
