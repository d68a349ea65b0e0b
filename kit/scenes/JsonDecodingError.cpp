/*
 * Composes the exception's what() text from the kind, path and description, and names the kinds
 * for it.
 */
#include "kit/scenes/JsonDecodingError.h"

namespace sorven {

namespace {
std::string whatText(JsonDecodingError::Kind kind, const std::string& path, const std::string& description) {
    // A missing name gives text such as: keyNotFound at "scenes[3].name": followed by the
    // description.
    std::string text = JsonDecodingError::name(kind);
    text += " at \"";
    text += path;
    text += "\": ";
    text += description;
    return text;
}
}  // namespace

// The base class is initialised first, so whatText reads the strings before the members below move
// them away.
JsonDecodingError::JsonDecodingError(Kind kind, std::string codingPath, std::string key, std::string description)
    : std::runtime_error(whatText(kind, codingPath, description)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      key_(std::move(key)),
      description_(std::move(description)) {}

const char* JsonDecodingError::name(Kind kind) {
    switch (kind) {
        case Kind::keyNotFound: return "keyNotFound";
        case Kind::valueNotFound: return "valueNotFound";
        case Kind::typeMismatch: return "typeMismatch";
        case Kind::dataCorrupted: return "dataCorrupted";
    }
    // Reached only by a value outside the four enumerators.
    return "dataCorrupted";
}

}  // namespace sorven
