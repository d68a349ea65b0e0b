/*
 * Sets up what the library tests stand on: a private configuration with its own signing key, and a
 * folder of library entries. The configuration step has to come before the folder step, because
 * filling the folder ends by signing one movie with the shared signer. The dialog recorder shows
 * nothing; it keeps each request so that a test can read it and call its button actions.
 */
#include "tests/app/library/LibraryTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/timeline/signing/Base64.h"
#include "kit/timeline/signing/FileSigner.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"

namespace sorven::test {

namespace fs = std::filesystem;

namespace {

// The standard fixes what mt19937 yields for a seed, so the same size and seed give the same bytes
// on every run and every machine.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
    return bytes;
}

class NoShownDialog final : public ShownDialog {
public:
    bool isShowing() const override { return false; }
};

}  // namespace

void useLibraryTestConfiguration() {
    static bool configured = false;
    if (configured) return;
    configured = true;
    // Static, so that the folder outlives this call: XDG_CONFIG_HOME goes on naming it for the
    // rest of the process.
    static TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto key = config / "key.pem";
    // The shell reaches "echo ok" only if openssl succeeded, so the output doubles as the exit
    // status.
    const auto made =
        shellOutput("openssl genrsa -traditional -out '" + key.string() + "' 2048 2>/dev/null && echo ok");
    ASSERT_EQ(made, "ok\n");
    const std::string text = readFile(key);
    // A mask of one zero byte leaves the key as it is.
    const std::vector<std::uint8_t> keyBytes(text.begin(), text.end());
    const std::vector<std::uint8_t> mask{0};
    EnvironmentConstants constants(std::vector<fs::path>{});
    constants.SigningKeyScrambled = base64::encode(keyBytes);
    constants.SigningKeyMask = base64::encode(mask);
    constants.SorvenShareEndpoint = "https://share.invalid/v";
    constants.SorvenAccountsDirectLoginEndpoint = "https://accounts.invalid/direct";
    constants.HostedLogEndpoint = "";
    Constants::configureOnce(constants);
}

FixtureLibrary makeFixtureLibrary(const fs::path& root, bool realMovies) {
    // The initializers follow the order of the struct's members. All six are paths, so a reordered
    // member would still compile and swap two files.
    FixtureLibrary library{root / "Demo.sorven", root / "Clip.mp4",  root / "Other.mp4",
                           root / "Shot.png",    root / "notes.txt", root / "Loud.MP4"};
    fs::create_directories(library.project);
    writeFile(library.project / "project.json", "{}");
    // Copies: the library renames, moves and deletes its entries, and the
    // signed movie is signed in place.
    if (realMovies) {
        // The second movie is made only if the first one was, and one expectation covers both.
        EXPECT_TRUE(copySharedClip("-f lavfi -i testsrc2=size=320x180:rate=30 -t 2 -c:v libx264 -preset ultrafast "
                                   "-pix_fmt yuv420p",
                                   library.signedMovie) &&
                    copySharedClip("-f lavfi -i testsrc=size=320x180:rate=30 -t 3 -c:v libx264 -preset ultrafast "
                                   "-pix_fmt yuv420p",
                                   library.unsignedMovie));
    } else {
        writeFile(library.signedMovie, randomBytes(96 * 1024, 1));
        writeFile(library.unsignedMovie, randomBytes(64 * 1024, 2));
    }
    EXPECT_TRUE(copySharedClip("-f lavfi -i color=c=orange:s=120x160 -frames:v 1", library.picture));
    writeFile(library.text, "not a library entry");
    writeFile(library.capitals, randomBytes(1024, 3));
    // Signing comes after the writes, since a later write to Clip.mp4 would replace the signed
    // bytes.
    FileSigner::shared().signFile(library.signedMovie);
    return library;
}

std::shared_ptr<ShownDialog> RecordingDialogs::show(DialogOptions options) {
    // Moved in whole, button actions included, which lets a test press a button by calling its
    // action.
    shown.push_back(std::move(options));
    return std::make_shared<NoShownDialog>();
}

}  // namespace sorven::test
