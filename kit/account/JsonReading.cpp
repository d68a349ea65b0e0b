/*
 * Checks and parses an answer body, then gives typed access to the keys of one JSON object.
 * parseAnswerJson bounds the nesting before the parser runs; a record's decode then wraps its
 * object in a JsonObjectReader. The getters build on each other: find treats null as missing,
 * required turns missing into a failure, and the typed getters add the check of kind. Each refusal
 * is a JsonDecodingFailure, the one type that decodeAnswer and decodeAnswerArray turn into an
 * HttpError.
 */
#include "kit/account/JsonReading.h"

#include <algorithm>
#include <cctype>

namespace sorven {

namespace {

constexpr int kMaxDepth = 64;

// Counts open brackets in one pass without building anything. Brackets inside strings do not
// count, so the scan follows quotes and backslash escapes: in "a\"[" the escaped quote does not
// end the string. Unbalanced brackets are left for the parser to refuse.
bool nestedTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th open level still passes and the 65th is refused; siblings do not add up,
            // because a closing bracket lowers the depth.
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json parseAnswerJson(std::string_view text) {
    if (text.empty()) throw JsonDecodingFailure("the answer has no body");
    if (nestedTooDeep(text)) throw JsonDecodingFailure("the answer is nested too deeply");
    // With exceptions off, a syntax error comes back as a discarded value. The parser's own
    // message, which can quote the input, thus stays out of the failure text.
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) throw JsonDecodingFailure("the answer is not valid JSON");
    return json;
}

bool isParseableURL(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // Something must follow the scheme, so "https:" fails, but no host is demanded: "mailto:x"
    // passes.
    if (colon + 1 >= text.size()) return false;
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
}

// Only a reference to `json` is kept, so the value must outlive the reader and any pointer from
// find.
JsonObjectReader::JsonObjectReader(const nlohmann::json& json, std::string path) : json_(json), path_(std::move(path)) {
    if (!json_.is_object()) throw JsonDecodingFailure("\"" + path_ + "\" is not an object");
}

const nlohmann::json* JsonObjectReader::find(const char* key) const {
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& JsonObjectReader::required(const char* key) const {
    if (auto v = find(key)) return *v;
    throw JsonDecodingFailure("key \"" + pathOf(key) + "\" not found");
}

std::string JsonObjectReader::requiredString(const char* key) const {
    const auto& v = required(key);
    if (!v.is_string()) throw JsonDecodingFailure("\"" + pathOf(key) + "\" is not a text");
    return v.get<std::string>();
}

std::optional<std::string> JsonObjectReader::optionalString(const char* key) const {
    // Only a missing or null key gives nothing; a present value of the wrong kind still throws in
    // requiredString.
    if (!find(key)) return std::nullopt;
    return requiredString(key);
}

std::int64_t JsonObjectReader::requiredInteger(const char* key) const {
    const auto& v = required(key);
    if (!v.is_number_integer()) throw JsonDecodingFailure("\"" + pathOf(key) + "\" is not an integer");
    // The library stores large positive numbers as unsigned. Without this test 9223372036854775808
    // would wrap to a negative value in the conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw JsonDecodingFailure("\"" + pathOf(key) + "\" is out of range");
    return v.get<std::int64_t>();
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(const char* key) const {
    if (!find(key)) return std::nullopt;
    return requiredInteger(key);
}

double JsonObjectReader::requiredDouble(const char* key) const {
    const auto& v = required(key);
    if (!v.is_number()) throw JsonDecodingFailure("\"" + pathOf(key) + "\" is not a number");
    return v.get<double>();
}

std::string JsonObjectReader::requiredURL(const char* key) const {
    auto text = requiredString(key);
    if (!isParseableURL(text)) throw JsonDecodingFailure("\"" + pathOf(key) + "\" is not a URL");
    return text;
}

std::optional<std::string> JsonObjectReader::optionalURL(const char* key) const {
    if (!find(key)) return std::nullopt;
    return requiredURL(key);
}

}  // namespace sorven
