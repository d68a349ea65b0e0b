/*
 * Turns keyed lookups in a JSON object into typed values, or into a JsonDecodingError that says
 * where reading failed. A JsonReader finds the key, then passes the value to the matching static
 * check along with a JsonCodingPath step for that key. The steps link back to their parents, so
 * they must stay alive while a read is under way; an error copies the path out as text and can
 * outlive them. Both integer readers share one range check.
 */
#include "kit/scenes/JsonReader.h"

#include <cmath>
#include <limits>
#include <vector>

#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

using nlohmann::json;
using Kind = JsonDecodingError::Kind;

// Child steps copy the pointer from their parent, so any step can answer without walking up to the
// root.
const CaptureDeviceBrowsing& JsonCodingPath::devices() const {
    return devices_ ? *devices_ : CaptureDeviceBrowsing::none();
}

std::string JsonCodingPath::text() const {
    std::vector<const JsonCodingPath*> steps;
    // The walk collects steps from the innermost outwards and stops at the root, which has no
    // parent and adds no text. The loop below runs backwards to print the outermost step first.
    for (const JsonCodingPath* step = this; step && step->parent_; step = step->parent_) steps.push_back(step);
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const JsonCodingPath& step = **it;
        if (step.isIndex_) {
            out += '[';
            out += std::to_string(step.index_);
            out += ']';
        } else {
            // A dot goes only between steps and never before an index: key scenes, index 3, key
            // name gives "scenes[3].name".
            if (!out.empty()) out += '.';
            out += step.key_;
        }
    }
    return out;
}

JsonDecodingError JsonCodingPath::error(Kind kind, std::string description) const {
    return JsonDecodingError(kind, text(), key(), std::move(description));
}

JsonDecodingError JsonCodingPath::typeMismatch(std::string_view expected, const json& found) const {
    std::string description = "Expected to decode ";
    description += expected;
    description += " but found ";
    description += found.type_name();
    description += " instead.";
    return error(Kind::typeMismatch, std::move(description));
}

JsonDecodingError JsonCodingPath::dataCorrupted(std::string description) const {
    return error(Kind::dataCorrupted, std::move(description));
}

JsonReader::JsonReader(const json& object, const JsonCodingPath& path) : object_(object), path_(path) {
    // Checked up front because find on a JSON value that is no object just reports the key as
    // missing, which would hide the real mismatch.
    if (!object.is_object()) throw path.typeMismatch("an object", object);
}

// Missing and null both give nullptr, which is why the IfPresent readers treat them alike.
const json* JsonReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

// Missing is tested before null so that each gets its own kind of error. The step for the key is
// added here, so callers pass only the key and the error still points at the value, not at the
// object around it.
const json& JsonReader::require(std::string_view key, std::string_view expected) const {
    const auto it = object_.find(key);
    if (it == object_.end()) {
        const JsonCodingPath at(path_, key);
        throw at.error(Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    if (it->is_null()) {
        const JsonCodingPath at(path_, key);
        throw at.error(Kind::valueNotFound, "Expected " + std::string(expected) + " value but found null instead.");
    }
    return *it;
}

std::string JsonReader::string(std::string_view key) const {
    return stringValue(require(key, "String"), JsonCodingPath(path_, key));
}

// Only missing or null reads as nothing; a value of the wrong type still throws.
std::optional<std::string> JsonReader::stringIfPresent(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    return stringValue(*value, JsonCodingPath(path_, key));
}

bool JsonReader::boolean(std::string_view key) const {
    return booleanValue(require(key, "Bool"), JsonCodingPath(path_, key));
}

std::optional<bool> JsonReader::booleanIfPresent(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    return booleanValue(*value, JsonCodingPath(path_, key));
}

double JsonReader::number(std::string_view key) const {
    return numberValue(require(key, "Double"), JsonCodingPath(path_, key));
}

std::optional<double> JsonReader::numberIfPresent(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    return numberValue(*value, JsonCodingPath(path_, key));
}

std::int64_t JsonReader::integer(std::string_view key) const {
    return integerValue(require(key, "Int"), JsonCodingPath(path_, key));
}

std::optional<std::int64_t> JsonReader::integerIfPresent(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    return integerValue(*value, JsonCodingPath(path_, key));
}

std::uint32_t JsonReader::uint32(std::string_view key) const {
    return uint32Value(require(key, "UInt32"), JsonCodingPath(path_, key));
}

// Fails in two ways: a value that is not a string is a type mismatch, while a string that does not
// parse as a UUID is corrupted data. Both are reported at the same step.
UuidBytes JsonReader::uuid(std::string_view key) const {
    const JsonCodingPath at(path_, key);
    const auto text = stringValue(require(key, "String"), at);
    const auto bytes = parseUuid(text);
    if (!bytes) throw at.dataCorrupted("Attempted to decode UUID from invalid UUID string.");
    return *bytes;
}

std::string JsonReader::stringValue(const json& value, const JsonCodingPath& at) {
    if (!value.is_string()) throw at.typeMismatch("String", value);
    return value.get_ref<const std::string&>();
}

bool JsonReader::booleanValue(const json& value, const JsonCodingPath& at) {
    if (!value.is_boolean()) throw at.typeMismatch("Bool", value);
    return value.get<bool>();
}

// Integers are accepted too and converted, so one beyond 2^53 may be rounded.
double JsonReader::numberValue(const json& value, const JsonCodingPath& at) {
    if (!value.is_number()) throw at.typeMismatch("Double", value);
    const double number = value.get<double>();
    // Text like 1e999 parses to infinity, which would be written back as
    // null and make the document unreadable afterwards.
    if (!std::isfinite(number)) throw at.dataCorrupted("Parsed JSON number does not fit in Double.");
    return number;
}

namespace {

// Whole numbers within [min, max]; a float counts when it is whole.
template <class T>
T wholeNumber(const json& value, const JsonCodingPath& at, const char* typeName) {
    constexpr auto min = std::numeric_limits<T>::min();
    constexpr auto max = std::numeric_limits<T>::max();
    // Reading -1 as a UInt32 gives "Parsed JSON number <-1> does not fit in UInt32." A fraction
    // such as 7.5 gets the same wording.
    auto outOfRange = [&] {
        return at.dataCorrupted(std::string("Parsed JSON number <") + value.dump() + "> does not fit in " + typeName +
                                ".");
    };
    // The library's parser stores a whole number as unsigned, a negative one as signed, and one
    // with a fraction or exponent as a float, so the same field can arrive in any of the three
    // forms.
    switch (value.type()) {
        case json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(max)) throw outOfRange();
            return static_cast<T>(number);
        }
        case json::value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            if (number < 0 && min == 0) throw outOfRange();
            if (number < static_cast<std::int64_t>(min)) throw outOfRange();
            // The test for a positive number comes first because a negative one would turn into a
            // huge value in the unsigned cast.
            if (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(max)) throw outOfRange();
            return static_cast<T>(number);
        }
        case json::value_t::number_float: {
            const double number = value.get<double>();
            // The bounds are powers of two or one below, so comparing with
            // max + 1 as a double is exact.
            const double upper = static_cast<double>(max) + 1.0;
            // The upper bound is exclusive. For UInt32 it is 4294967296, so 4294967295.0 passes.
            // For Int the maximum already rounds up to 2^63 as a double and adding 1 leaves it
            // there, so 2^63 itself is refused. All this must precede the cast, since converting a
            // double that does not fit is undefined behaviour.
            if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(min) ||
                number >= upper)
                throw outOfRange();
            return static_cast<T>(number);
        }
        // Anything that is not a number, such as the string "7" or true, is a type mismatch rather
        // than corrupted data.
        default: throw at.typeMismatch(typeName, value);
    }
}

}  // namespace

std::int64_t JsonReader::integerValue(const json& value, const JsonCodingPath& at) {
    return wholeNumber<std::int64_t>(value, at, "Int");
}

std::uint32_t JsonReader::uint32Value(const json& value, const JsonCodingPath& at) {
    return wholeNumber<std::uint32_t>(value, at, "UInt32");
}

}  // namespace sorven
