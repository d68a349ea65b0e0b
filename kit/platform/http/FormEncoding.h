// Standard form URL encoding of request parameters, and percent-encoding of
// single path segments. Keys are written in sorted order; an array adds
// "[]" behind its key for each element; Booleans are written as 1 and 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorven {

struct FormValue {
    using Array = std::vector<FormValue>;
    std::variant<std::string, std::int64_t, double, bool, Array> value;

    FormValue(std::string v) : value(std::move(v)) {}
    FormValue(const char* v) : value(std::string(v)) {}
    FormValue(std::int64_t v) : value(v) {}
    FormValue(int v) : value(std::int64_t{v}) {}
    FormValue(double v) : value(v) {}
    FormValue(bool v) : value(v) {}
    FormValue(Array v) : value(std::move(v)) {}
};

using FormParameters = std::map<std::string, FormValue>;

class FormEncoding {
public:
    // "a=1&b%5B%5D=x&b%5B%5D=y" (without "?"); empty for no parameters.
    static std::string query(const FormParameters& parameters);
    // The URL with the query added ("?" or "&" as the URL needs).
    static std::string appendingQuery(std::string_view url, const FormParameters& parameters);
    // Every byte but A-Z a-z 0-9 - . _ ~ as %XX, so a segment can never
    // add a path level, a query or a fragment.
    static std::string percentEncodedSegment(std::string_view segment);
    // Keys and values of a query: RFC 3986 query characters stay, except
    // the ones that separate or escape (: # [ ] @ ! $ & ' ( ) * + , ; = %).
    static std::string percentEncodedQueryComponent(std::string_view text);
};

}  // namespace sorven
