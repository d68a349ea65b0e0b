/*
 * Renders JSON values as readable text along two separate paths. The first parses bytes or takes
 * an encoded value, insists on an object or array, dumps it with two-space indentation and checks
 * the text as UTF-8; exceptions met on the way are logged and become an empty result. The second
 * walks a dictionary recursively and builds its own line format, going one level deeper for arrays
 * made up of dictionaries.
 */
#include "kit/core/helpers/PrettyPrinters.h"

#include <algorithm>
#include <charconv>

#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"

namespace sorven {

namespace pretty_detail {

void logEncodingFailure(const std::exception& error) { Log::error(error.what()); }

std::optional<std::vector<std::uint8_t>> prettyPrintedEncoded(const nlohmann::json& encoded) {
    if (!encoded.is_object() && !encoded.is_array()) {
        Log::error("JSON text did not start with array or object");
        return std::nullopt;
    }
    // With its default strict handler, dump throws on strings that are not valid UTF-8.
    try {
        // nlohmann::json keeps object keys sorted by code point at every level.
        const std::string text = encoded.dump(2);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception& error) {
        logEncodingFailure(error);
        return std::nullopt;
    }
}

}  // namespace pretty_detail

std::optional<std::string> prettyPrintedJSON(std::span<const std::uint8_t> json) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json.begin(), json.end());
    } catch (const std::exception& error) {
        pretty_detail::logEncodingFailure(error);
        return std::nullopt;
    }
    auto bytes = pretty_detail::prettyPrintedEncoded(parsed);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    return utf8::isValid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

std::string numberText(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_float()) {
        char buffer[64];
        // Writes the shortest digits that read back as the same double, so 0.1 stays "0.1"; the
        // longest such text fits well within the buffer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
        return std::string(buffer, result.ptr);
    }
    return value.dump();
}

// An empty array passes too, since all_of holds for no elements; it then prints as its key line
// alone.
bool isArrayOfDictionaries(const nlohmann::json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); });
}

}  // namespace

// For example, {"a":1,"b":[{"c":true}]} at level 0 gives the lines " a : 1", " b : " and "-- c :
// 1", then the tilde line that closes the nested dictionary.
std::optional<std::string> prettyPrintUnknown(const nlohmann::json& dictionary, int indentLevel) {
    if (!dictionary.is_object()) return std::nullopt;
    std::string prefix;
    for (int i = 0; i < indentLevel; ++i) prefix += "--";

    // The keys come out of nlohmann::json already in code-point order.
    std::string out;
    bool first = true;
    for (const auto& [key, value] : dictionary.items()) {
        if (!first) out += '\n';
        first = false;
        if (value.is_string()) {
            out += prefix + " " + key + " : " + value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            out += prefix + " " + key + " : " + numberText(value);
        } else if (isArrayOfDictionaries(value)) {
            out += prefix + " " + key + " : \n";
            bool firstElement = true;
            for (const auto& element : value) {
                if (!firstElement) out += '\n';
                firstElement = false;
                // The dereference holds because the result is empty only for a non-dictionary,
                // which the branch test has ruled out.
                out += *prettyPrintUnknown(element, indentLevel + 1);
            }
        } else {
            // The replace handler swaps malformed UTF-8 for U+FFFD, where the default one would
            // throw out of this function.
            out += key + " : Optional(" + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
        }
    }
    if (indentLevel < 1)
        out += "\n";
    else
        out += "\n " + std::string(30, '~') + " \n";
    return out;
}

}  // namespace sorven
