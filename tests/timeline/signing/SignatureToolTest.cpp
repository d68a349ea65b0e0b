// `sorven-timeline signature` with the key an installation supplies in its
// user override of the build constants.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "timeline/signing/SigningTestSupport.h"

namespace sorven {
namespace {

// Runs the tool as a process of its own against a configuration folder made for each test. What
// one run saves is there for the next run of the same test, but not for other tests.
class SignatureToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(config.path() / "sorven");
        key = test::makeSigningKey(folder.path());
    }

    // Writes both key tables where the tool looks for its override. The folder must exist already,
    // as SetUp ensures, because writing the file does not create it. Call this before the run that
    // needs the key.
    void installKey(const test::ScrambledKey& tables) {
        test::writeFile(
            config.path() / "sorven" / "environment.json",
            nlohmann::json{{"SigningKeyScrambled", tables.scrambled}, {"SigningKeyMask", tables.mask}}.dump());
    }

    // The tool's JSON line and exit status.
    std::pair<nlohmann::json, int> signatureTool(const std::string& arguments) {
        // The variable is set for this command alone, and error output is dropped so that only the
        // JSON is left to parse.
        auto result = test::shell("XDG_CONFIG_HOME='" + config.path().string() +
                                  "' '" SORVEN_TIMELINE_TOOL "' signature " + arguments + " 2>/dev/null");
        // With exceptions turned off, output that is not JSON gives a discarded value, and the
        // status can still be checked.
        return {nlohmann::json::parse(result.out, nullptr, false), result.status};
    }

    test::TempDir config;
    test::TempDir folder;
    test::SigningKeyFiles key;
};

TEST_F(SignatureToolTest, SignsLooksUpAndTheSignatureVerifiesWithOpenssl) {
    auto movie = folder / "movie.mp4";
    // One and a half MiB, so the digest must stop before the end of the file.
    test::writeFile(movie, test::randomBytes(1536 * 1024, 11));
    installKey(test::scramble(test::readFile(key.privateKey)));

    // A lookup that finds no signature still prints its line, with null, and reports it through
    // status 1.
    auto [unsignedLine, unsignedStatus] = signatureTool("'" + movie.string() + "'");
    EXPECT_EQ(unsignedStatus, 1);
    EXPECT_TRUE(unsignedLine["signature"].is_null()) << unsignedLine;

    auto [signedLine, signedStatus] = signatureTool("'" + movie.string() + "' --sign");
    ASSERT_EQ(signedStatus, 0) << signedLine;
    ASSERT_TRUE(signedLine["signature"].is_string()) << signedLine;

    // A later run finds the same signature in the settings.
    auto [lookedUp, lookedUpStatus] = signatureTool("'" + movie.string() + "'");
    EXPECT_EQ(lookedUpStatus, 0);
    EXPECT_EQ(lookedUp["signature"], signedLine["signature"]);

    auto d = folder / "d";
    auto sig = folder / "sig";
    ASSERT_EQ(
        test::shell("head -c 1048576 '" + movie.string() + "' | openssl dgst -sha256 -binary > '" + d.string() + "'")
            .status,
        0);
    EXPECT_EQ(signedLine["digest"], test::shell("openssl base64 -A -in '" + d.string() + "'").out);
    test::writeFile(folder / "sig.b64", signedLine["signature"].get<std::string>());
    ASSERT_EQ(
        test::shell("openssl base64 -d -A -in '" + (folder / "sig.b64").string() + "' -out '" + sig.string() + "'")
            .status,
        0);
    // As in the signer's own tests, the message verified is the digest file, not the movie.
    EXPECT_EQ(test::shell("openssl dgst -sha512 -verify '" + key.publicKey.string() + "' -signature '" + sig.string() +
                          "' '" + d.string() + "'")
                  .out,
              "Verified OK\n");
}

TEST_F(SignatureToolTest, WithoutAKeySigningFailsAndStoresNothing) {
    auto movie = folder / "movie.mp4";
    test::writeFile(movie, "a movie");
    installKey({"", ""});
    auto [line, status] = signatureTool("'" + movie.string() + "' --sign");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(line["error"], "No signing key is configured");
    EXPECT_EQ(signatureTool("'" + movie.string() + "'").first["signature"], nullptr);
    // Without a file the status is 2, apart from the 1 of a failed signing or lookup.
    EXPECT_EQ(signatureTool("").second, 2);
}

}  // namespace
}  // namespace sorven
