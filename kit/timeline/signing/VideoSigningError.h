// Why a movie could not be signed or digested. Thrown by FileSigner; the
// description is the text shown to the user.
#pragma once

#include <exception>
#include <string>

namespace sorven {

class VideoSigningError : public std::exception {
public:
    enum class Case {
        signingFailed,
        fileHandleInitFailed,
        fileDataReadingFailed,
        keyParsingFailed,
        keyCanNotSign,
        persistentSettingsSignedVideosNotFound,
        // The installation supplies no key at all (the shipped settings).
        keyNotConfigured,
    };

    // `platformError` is the crypto library's reason (signingFailed only).
    explicit VideoSigningError(Case errorCase, std::string platformError = {});

    Case errorCase() const { return case_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The case as written in code: "fileHandleInitFailed", …
    static const char* name(Case errorCase);

private:
    Case case_;
    std::string description_;
};

}  // namespace sorven
