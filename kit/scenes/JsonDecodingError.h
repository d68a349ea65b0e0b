// Why a stored record could not be read: the kind of failure, where in the
// document it happened (a coding path such as "overlays[2].camera.device")
// and the key concerned. Thrown by the scene model's readers; the caller
// that owns the document (project file, scene pack) decides what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace sorven {

class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind {
        keyNotFound,    // a required key is missing
        valueNotFound,  // a required value is null
        typeMismatch,   // a value of the wrong JSON type (or the wrong shape)
        dataCorrupted,  // a value of the right type that names nothing valid, or text that is no JSON
    };

    JsonDecodingError(Kind kind, std::string codingPath, std::string key, std::string description);

    Kind kind() const { return kind_; }
    // Dotted keys and [index] steps down to the value concerned; "" for the
    // document itself.
    const std::string& codingPath() const { return codingPath_; }
    // The last key of the coding path, "" when the path ends in an index or
    // is empty.
    const std::string& key() const { return key_; }
    const std::string& description() const { return description_; }

    static const char* name(Kind kind);

private:
    Kind kind_;
    std::string codingPath_;
    std::string key_;
    std::string description_;
};

}  // namespace sorven
