// Why a message could not be written or read. `invalidData` and
// `unpackable` are the codec's own failures; the other codes carry what the
// property-list reading found wrong, with a description fit for the log.
#pragma once

#include <string>
#include <utility>

namespace sorven {

class SorvenMessageError {
public:
    enum class Code {
        invalidData,    // asked to write a message under the kind `invalid`
        unpackable,     // a packed body shorter than its fixed header
        dataCorrupted,  // not a property list, too large, or a value no field can hold
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value of the wrong property-list type
        invalidValue,   // a value the property-list writer cannot represent
    };

    SorvenMessageError(Code code, std::string description) : code_(code), description_(std::move(description)) {}

    static SorvenMessageError invalidData() { return {Code::invalidData, "The message kind invalid has no body."}; }
    static SorvenMessageError unpackable() {
        return {Code::unpackable, "The packed body is shorter than its fixed header."};
    }

    Code code() const { return code_; }
    const std::string& description() const { return description_; }

    friend bool operator==(const SorvenMessageError& a, const SorvenMessageError& b) {
        return a.code_ == b.code_ && a.description_ == b.description_;
    }

private:
    Code code_;
    std::string description_;
};

}  // namespace sorven
