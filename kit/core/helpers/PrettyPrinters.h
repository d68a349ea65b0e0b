// Values as text for people: JSON pretty-printed with keys in sorted order
// (the project file is written this way so it reads and diffs well), and a
// line-per-key rendering of a dictionary of unknown shape (the system
// profile in the diagnostics report).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorven {

namespace pretty_detail {
// Pretty prints an encoded value whose top level must be an object or an
// array; anything else, or a failure, is logged as an error.
std::optional<std::vector<std::uint8_t>> prettyPrintedEncoded(const nlohmann::json& encoded);
void logEncodingFailure(const std::exception& error);
}  // namespace pretty_detail

// Any value with a JSON encoding (`to_json`) as pretty-printed bytes with
// sorted keys; nothing (after logging an error) when it cannot be encoded or
// does not encode to an object or an array.
template <class T>
std::optional<std::vector<std::uint8_t>> prettyPrintedJSONData(const T& value) {
    nlohmann::json encoded;
    try {
        encoded = value;
    } catch (const std::exception& error) {
        pretty_detail::logEncodingFailure(error);
        return std::nullopt;
    }
    return pretty_detail::prettyPrintedEncoded(encoded);
}

// The same as text; nothing when the bytes are missing or not UTF-8.
template <class T>
std::optional<std::string> prettyPrintedJSONString(const T& value);

// JSON bytes re-printed pretty with sorted keys; nothing (after logging an
// error) when they do not parse as an object or an array, and nothing when the
// result is not UTF-8.
std::optional<std::string> prettyPrintedJSON(std::span<const std::uint8_t> json);

// One line per key in code-point order, each under `indentLevel` pairs of
// hyphens: strings and numbers (booleans as 1 or 0) as " key : value", arrays
// of dictionaries as " key : " followed by each dictionary one level deeper,
// anything else as "key : Optional(<json>)". Ends with a line break at level
// 0 and with a line of tildes deeper down. Nothing when `dictionary` is not
// a dictionary.
std::optional<std::string> prettyPrintUnknown(const nlohmann::json& dictionary, int indentLevel);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

template <class T>
std::optional<std::string> prettyPrintedJSONString(const T& value) {
    auto bytes = prettyPrintedJSONData(value);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace sorven
