/*
 * Calls the signer and turns the standard exceptions it throws into log lines, so that they do not
 * stop the export.
 */
#include "kit/timeline/export/ExportSigning.h"

#include <exception>
#include <string>

#include "kit/core/Log.h"
#include "kit/timeline/signing/FileSigner.h"

namespace sorven {

void signExportedMovie(const SignExportedFile& sign, const std::filesystem::path& movie) {
    // Calling an empty std::function would throw, and that would be logged below as a signing
    // error.
    if (!sign) return;
    try {
        sign(movie);
    } catch (const VideoSigningError& error) {
        // An installation without a key is a setting, not a fault.
        if (error.errorCase() == VideoSigningError::Case::keyNotConfigured)
            Log::warning("The exported movie " + movie.filename().string() +
                         " is not signed: no signing key is configured");
        else
            Log::error(std::string("Error signing the video. ") + error.what());
    } catch (const std::exception& error) {
        Log::error(std::string("Error signing the video. ") + error.what());
    }
}

}  // namespace sorven
