// The two key tables of the build constants as an installation's settings
// file may carry them: any text, the scrambled key before the first line
// feed and the mask after it. Signing with them fails with a clear case (or
// signs, for a real key; none at all is said to be no key) and never takes
// the process down.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSetup.h"
#include "kit/core/Constants.h"
#include "kit/timeline/signing/FileSigner.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    static const std::filesystem::path movie = [] {
        ::setenv("XDG_CONFIG_HOME", fuzz::scratchFolder().c_str(), 1);
        auto file = fuzz::scratchFolder() / "movie.mp4";
        std::ofstream(file) << "a movie";
        return file;
    }();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\n');
    EnvironmentConstants constants(std::vector<std::filesystem::path>{});
    constants.SigningKeyScrambled = std::string(text.substr(0, split));
    constants.SigningKeyMask = split == std::string_view::npos ? std::string() : std::string(text.substr(split + 1));
    Constants::configureOnce(constants);

    FileSigner signer;
    try {
        signer.signFile(movie);
    } catch (const VideoSigningError& error) {
        // No key at all is said as such; any other text is a key that fails.
        const auto& used = Constants::conditionalConstants();
        if (used.SigningKeyScrambled.empty() && used.SigningKeyMask.empty())
            FUZZ_CHECK(error.errorCase() == VideoSigningError::Case::keyNotConfigured);
        else
            FUZZ_CHECK(error.errorCase() == VideoSigningError::Case::keyParsingFailed ||
                       error.errorCase() == VideoSigningError::Case::keyCanNotSign ||
                       error.errorCase() == VideoSigningError::Case::signingFailed);
    }
    return 0;
}
