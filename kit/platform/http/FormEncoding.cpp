/*
 * Turns form parameters into percent-encoded query text and joins it to a URL. Values are
 * flattened into key=value pairs, with arrays unfolded recursively, and both sides are escaped
 * byte by byte. Path segments share the escaping but keep fewer characters as they are.
 */
#include "kit/platform/http/FormEncoding.h"

#include <charconv>
#include <cstring>

namespace sorven {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works on bytes, not characters: é in UTF-8 becomes %C3%A9. The unsigned type keeps c >> 4 within
// 0 to 15.
std::string encode(std::string_view text, bool (*keep)(unsigned char)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// '&', '=' and '+' are still escaped, so a value cannot split or end its pair.
bool queryKeeps(unsigned char c) { return unreserved(c) || c == '/' || c == '?'; }

std::string scalarText(const FormValue& v) {
    if (auto s = std::get_if<std::string>(&v.value)) return *s;
    if (auto i = std::get_if<std::int64_t>(&v.value)) return std::to_string(*i);
    if (auto b = std::get_if<bool>(&v.value)) return *b ? "1" : "0";
    if (auto d = std::get_if<double>(&v.value)) {
        char buffer[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, whatever the locale.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    return {};
}

// An array repeats its key with [] added: ids holding 1 and 2 gives ids%5B%5D=1&ids%5B%5D=2. An
// empty array adds nothing.
void appendPairs(std::string& out, const std::string& key, const FormValue& value) {
    if (auto array = std::get_if<FormValue::Array>(&value.value)) {
        for (const auto& element : *array) appendPairs(out, key + "[]", element);
        return;
    }
    if (!out.empty()) out.push_back('&');
    out += FormEncoding::percentEncodedQueryComponent(key);
    out.push_back('=');
    out += FormEncoding::percentEncodedQueryComponent(scalarText(value));
}

}  // namespace

std::string FormEncoding::query(const FormParameters& parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) appendPairs(out, key, value);
    return out;
}

std::string FormEncoding::appendingQuery(std::string_view url, const FormParameters& parameters) {
    std::string q = query(parameters);
    std::string out(url);
    if (q.empty()) return out;
    // A fragment stays last.
    std::string fragment;
    if (auto hash = out.find('#'); hash != std::string::npos) {
        fragment = out.substr(hash);
        out.resize(hash);
    }
    // Adding y=2 to /p?x=1#top gives /p?x=1&y=2#top; a URL already ending in '?' or '&' needs no
    // separator.
    if (out.find('?') == std::string::npos)
        out.push_back('?');
    else if (out.back() != '?' && out.back() != '&')
        out.push_back('&');
    return out + q + fragment;
}

std::string FormEncoding::percentEncodedSegment(std::string_view segment) { return encode(segment, unreserved); }

std::string FormEncoding::percentEncodedQueryComponent(std::string_view text) { return encode(text, queryKeeps); }

}  // namespace sorven
