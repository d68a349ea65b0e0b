// Strict keyed reading of the scene model's JSON, with the coding path kept
// for the error. A required key that is missing, a required value that is
// null, a value of the wrong type, a number that is not finite or does not
// fit its field all throw a JsonDecodingError; an optional key that is
// missing or null reads as nothing; keys nobody asks for are ignored.
//
// Paths are chained steps on the caller's stack and turned into text only
// when a read fails, so decoding a valid document builds no strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/platform/Uuid.h"
#include "kit/scenes/JsonDecodingError.h"

namespace sorven {

class CaptureDeviceBrowsing;

class JsonCodingPath {
public:
    // The document itself.
    JsonCodingPath() = default;
    // The document itself, read with the machine's attached cameras, which
    // must outlive every step: a camera layer then holds the device it
    // names, as a decoder's user info would carry it.
    explicit JsonCodingPath(const CaptureDeviceBrowsing& devices) : devices_(&devices) {}
    // A key of the object at `parent`; `key` must outlive the step.
    JsonCodingPath(const JsonCodingPath& parent, std::string_view key)
        : parent_(&parent), devices_(parent.devices_), key_(key) {}
    // An element of the array at `parent`.
    JsonCodingPath(const JsonCodingPath& parent, std::size_t index)
        : parent_(&parent), devices_(parent.devices_), index_(index), isIndex_(true) {}

    // The attached cameras the document is read with; none when the
    // document was given none.
    const CaptureDeviceBrowsing& devices() const;

    // "scenes[3].overlays[0].position"; "" for the document.
    std::string text() const;
    // The key of this step, "" for an index step or the document.
    std::string key() const { return isIndex_ ? std::string() : std::string(key_); }

    JsonDecodingError error(JsonDecodingError::Kind kind, std::string description) const;
    JsonDecodingError typeMismatch(std::string_view expected, const nlohmann::json& found) const;
    JsonDecodingError dataCorrupted(std::string description) const;

private:
    const JsonCodingPath* parent_ = nullptr;
    const CaptureDeviceBrowsing* devices_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

class JsonReader {
public:
    // `object` and `path` must outlive the reader. Anything but a JSON object
    // throws a type mismatch at `path`.
    JsonReader(const nlohmann::json& object, const JsonCodingPath& path);

    const JsonCodingPath& path() const { return path_; }

    // Present, null included.
    bool contains(std::string_view key) const { return object_.find(key) != object_.end(); }
    // Present and not null; nothing otherwise.
    const nlohmann::json* find(std::string_view key) const;
    // Present and not null, else keyNotFound or valueNotFound.
    const nlohmann::json& require(std::string_view key, std::string_view expected) const;

    std::string string(std::string_view key) const;
    std::optional<std::string> stringIfPresent(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> booleanIfPresent(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> numberIfPresent(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> integerIfPresent(std::string_view key) const;
    std::uint32_t uint32(std::string_view key) const;
    // The 36-character hyphenated form, either case.
    UuidBytes uuid(std::string_view key) const;

    // The same rules for a value already in hand (an array element).
    static std::string stringValue(const nlohmann::json& value, const JsonCodingPath& at);
    static bool booleanValue(const nlohmann::json& value, const JsonCodingPath& at);
    // Any finite number.
    static double numberValue(const nlohmann::json& value, const JsonCodingPath& at);
    // A whole number in range; 7.0 counts, 7.5 and "7" do not.
    static std::int64_t integerValue(const nlohmann::json& value, const JsonCodingPath& at);
    static std::uint32_t uint32Value(const nlohmann::json& value, const JsonCodingPath& at);

private:
    const nlohmann::json& object_;
    const JsonCodingPath& path_;
};

}  // namespace sorven
