/*
 * Gives each signing failure its two texts: a sentence for the user, built once when the error is
 * made and then kept in it, and the case's own spelling, looked up on request without an error
 * object.
 */
#include "kit/timeline/signing/VideoSigningError.h"

namespace sorven {

namespace {

std::string describe(VideoSigningError::Case errorCase, const std::string& platformError) {
    using Case = VideoSigningError::Case;
    switch (errorCase) {
        // The one text that uses `platformError`: "bad digest" gives "Signing failed: bad digest",
        // and the default empty reason leaves the text ending after the colon and space.
        case Case::signingFailed: return "Signing failed: " + platformError;
        case Case::fileHandleInitFailed: return "Couldn't create file handle";
        case Case::fileDataReadingFailed: return "Couldn't read the data";
        case Case::keyParsingFailed: return "Couldn't parse RSA key";
        case Case::keyCanNotSign:
            return "The key can't sign with RSA PKCS#1 v1.5 SHA-512; it may be in the wrong format or a public key";
        case Case::persistentSettingsSignedVideosNotFound: return "Couldn't save to PersistentSettings.signedVideos";
        case Case::keyNotConfigured: return "No signing key is configured";
    }
    // Reached only by a value outside the enumerators, which gets an empty description.
    return {};
}

}  // namespace

// The text is composed here so that `what()`, being noexcept, only hands out a pointer into the
// stored string, valid while this error lives.
VideoSigningError::VideoSigningError(Case errorCase, std::string platformError)
    : case_(errorCase), description_(describe(errorCase, platformError)) {}

const char* VideoSigningError::name(Case errorCase) {
    switch (errorCase) {
        case Case::signingFailed: return "signingFailed";
        case Case::fileHandleInitFailed: return "fileHandleInitFailed";
        case Case::fileDataReadingFailed: return "fileDataReadingFailed";
        case Case::keyParsingFailed: return "keyParsingFailed";
        case Case::keyCanNotSign: return "keyCanNotSign";
        case Case::persistentSettingsSignedVideosNotFound: return "persistentSettingsSignedVideosNotFound";
        case Case::keyNotConfigured: return "keyNotConfigured";
    }
    return "";
}

}  // namespace sorven
