/*
 * Keeps header fields in a plain list in the order they were added; every lookup and removal goes
 * through namesEqual, so letter case does not matter.
 */
#include "kit/platform/http/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace sorven {

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    // Removing first drops all duplicates; the new field then goes to the end of the list, not to
    // the old position.
    remove(name);
    add(name, value);
}

void HttpHeaders::add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (namesEqual(n, name)) return v;
    return std::nullopt;
}

}  // namespace sorven
