/*
 * Signs files with throwaway RSA keys and checks what ends up in the persistent settings: a map
 * from the base64 text of a file's digest to its base64 signature. The digest covers at most the
 * first MiB, and a lookup digests the file again to find its entry. The tests share one settings
 * file and one set of process-wide constants, so the map is emptied and a fresh key installed
 * before each test. The openssl command line and direct reads of the store check the results
 * without relying on the signer.
 */
#include "kit/timeline/signing/FileSigner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "kit/core/Log.h"
#include "kit/settings/PersistentSettings.h"
#include "timeline/signing/SigningTestSupport.h"

namespace sorven {
namespace {

using Case = VideoSigningError::Case;

// Reads the map from the settings directly, past the signer. A setting without a value reads as an
// empty map.
std::map<std::string, std::string> signerStore() {
    return PersistentSettings::signedVideos().wrappedValue().value_or(std::map<std::string, std::string>{});
}

// Turns the outcome of a signing into a value to compare: nullopt means it succeeded, and the
// store may then have changed. Other exception types pass through to the test.
std::optional<Case> signerFailure(FileSigner& signer, const std::filesystem::path& file) {
    try {
        signer.signFile(file);
    } catch (const VideoSigningError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

// The folder, key files and signer are made anew with the fixture object of each test. The
// configuration folder in SetUp is static instead, because the settings stay bound to it for the
// whole process.
class FileSignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file of this process, private to the test.
        static test::TempDir config;
        // Has to come before the settings are first touched below, since that is when their
        // location is fixed.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        test::configureConstantsForTests();
        // Entries of earlier tests would otherwise remain in the shared settings file and upset
        // the exact entry counts.
        PersistentSettings::signedVideos().setWrappedValue(std::map<std::string, std::string>{});
        key = test::makeSigningKey(folder.path());
        // The constants belong to the process, and one test replaces them with unusable keys, so
        // the good key is installed again each time.
        test::useSigningKey(test::scramble(test::readFile(key.privateKey)));
    }

    test::TempDir folder;
    test::SigningKeyFiles key;
    FileSigner signer;
};

// The stored value is checked by the openssl command line, independently of
// the signer: d is the SHA-256 of the file's first MiB, sig the stored value.
TEST_F(FileSignerTest, StoredSignatureVerifiesWithOpensslOverTheFirstMebibyteDigest) {
    auto movie = folder / "movie.mp4";
    // Well over 1 MiB, so a digest of the whole movie would differ from the one openssl takes of
    // its head.
    test::writeFile(movie, test::randomBytes(3 * 1024 * 1024 + 17, 1));
    signer.signFile(movie);

    auto d = folder / "d";
    auto sig = folder / "sig";
    auto digested =
        test::shell("head -c 1048576 '" + movie.string() + "' | openssl dgst -sha256 -binary > '" + d.string() + "'");
    ASSERT_EQ(digested.status, 0);
    auto store = signerStore();
    ASSERT_EQ(store.size(), 1u);
    const auto& [storeKey, value] = *store.begin();
    // A SHA-256 digest has 32 bytes: ten groups of three and two bytes left over. Base64 makes
    // that 11 groups of four characters, 44 in all, the last one padded with a single equals sign.
    EXPECT_EQ(storeKey.size(), 44u);
    EXPECT_EQ(storeKey.back(), '=');
    EXPECT_EQ(storeKey, test::shell("openssl base64 -A -in '" + d.string() + "'").out);
    test::writeFile(folder / "sig.b64", value);
    ASSERT_EQ(
        test::shell("openssl base64 -d -A -in '" + (folder / "sig.b64").string() + "' -out '" + sig.string() + "'")
            .status,
        0);
    EXPECT_EQ(std::filesystem::file_size(sig), 256u);  // as long as the 2048-bit modulus

    // The signed message is the 32-byte digest in d, not the movie. Openssl hashes d once more
    // with SHA-512 before it checks the signature, so both hashes take part.
    auto verified = test::shell("openssl dgst -sha512 -verify '" + key.publicKey.string() + "' -signature '" +
                                sig.string() + "' '" + d.string() + "'");
    EXPECT_EQ(verified.out, "Verified OK\n");
    EXPECT_EQ(signer.getFileSignature(movie), value);

    // A signature over anything but the digest does not verify.
    test::writeFile(d, "another message");
    EXPECT_NE(test::shell("openssl dgst -sha512 -verify '" + key.publicKey.string() + "' -signature '" + sig.string() +
                          "' '" + d.string() + "'")
                  .out,
              "Verified OK\n");
}

TEST_F(FileSignerTest, OneEntryPerDigestAndOnlyTheFirstMebibyteCounts) {
    auto head = test::randomBytes(FileSigner::digestedByteCount, 2);
    auto first = folder / "first.mp4";
    auto second = folder / "second.mp4";
    auto small = folder / "small.mp4";
    // The two movies share exactly the digested bytes and differ only after them.
    test::writeFile(first, head + test::randomBytes(2 * 1024 * 1024, 3));
    test::writeFile(second, head + test::randomBytes(2 * 1024 * 1024, 4));
    test::writeFile(small, head.substr(0, 1000));

    EXPECT_EQ(signer.makeFileSHA256Digest(first), signer.makeFileSHA256Digest(second));
    EXPECT_NE(signer.makeFileSHA256Digest(first), signer.makeFileSHA256Digest(small));
    // A short file is digested whole.
    auto wholeDigest = test::shell("openssl dgst -sha256 -binary '" + small.string() + "' | openssl base64 -A").out;
    EXPECT_EQ(FileSigner::storeKey(signer.makeFileSHA256Digest(small)), wholeDigest);

    signer.signFile(first);
    auto once = signerStore();
    signer.signFile(first);
    EXPECT_EQ(signerStore(), once) << "PKCS#1 v1.5 is deterministic: signing again changes nothing";
    signer.signFile(second);
    EXPECT_EQ(signerStore(), once) << "the same first MiB is the same entry";
    EXPECT_EQ(signer.getFileSignature(second), signer.getFileSignature(first));

    signer.signFile(small);
    auto store = signerStore();
    // One entry is shared by first and second, the other belongs to small.
    EXPECT_EQ(store.size(), 2u);
    for (const auto& [k, v] : store) {
        EXPECT_EQ(k.size(), 44u);
        EXPECT_EQ(k.back(), '=');
    }
}

TEST_F(FileSignerTest, FilesThatCannotBeDigestedFailAndLeaveTheStoreAlone) {
    auto empty = folder / "empty.mp4";
    test::writeFile(empty, "");
    auto signedOne = folder / "signed.mp4";
    test::writeFile(signedOne, "a movie");
    // Gives the store one entry, so the comparison after the failures can show a lost entry as
    // well as an added one.
    signer.signFile(signedOne);
    auto before = signerStore();

    std::mutex mutex;
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });

    struct Row {
        std::filesystem::path file;
        Case expected;
    };
    // A named pipe is not opened at all: nobody writes into it, and its
    // reader would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0644), 0);
    // The empty file opens but yields no bytes, so it fails at reading. The missing file, the
    // folder and the pipe already fail at opening.
    for (const auto& row :
         {Row{empty, Case::fileDataReadingFailed}, Row{folder / "missing.mp4", Case::fileHandleInitFailed},
          Row{folder.path(), Case::fileHandleInitFailed}, Row{folder / "pipe.mp4", Case::fileHandleInitFailed}}) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(signerFailure(signer, row.file), row.expected);
    }
    EXPECT_EQ(signerStore(), before);

    {
        // The failed signings may have logged errors of their own; from here on only those of the
        // lookups count.
        std::lock_guard lock(mutex);
        errors.clear();
    }
    EXPECT_EQ(signer.getFileSignature(folder / "missing.mp4"), std::nullopt);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(errors.empty()) << "a missing file is no error";
    }
    EXPECT_EQ(signer.getFileSignature(empty), std::nullopt);
    // Taken after the lookup, because the sink locks the same mutex, and an error logged on this
    // thread while it is held could deadlock.
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Failed to create SHA256Digest(from: file://" + empty.string() + ". Reason: fileDataReadingFailed");
}

TEST_F(FileSignerTest, KeysThatAreNotAnRsaPrivateKeyInPkcs1FormCannotSign) {
    auto movie = folder / "movie.mp4";
    test::writeFile(movie, "a movie");
    // The same key in another container, so a failure comes from the form and not from the key.
    auto pkcs8 = folder / "pkcs8.pem";
    ASSERT_EQ(
        test::shell("openssl pkcs8 -topk8 -nocrypt -in '" + key.privateKey.string() + "' -out '" + pkcs8.string() + "'")
            .status,
        0);

    struct Row {
        const char* what;
        test::ScrambledKey tables;
    };
    auto scrambledPrivate = test::scramble(test::readFile(key.privateKey));
    // Both masks come from the same seed, so the 5-byte one equals the start of the real 37-byte
    // one. The first five characters of the key still come out right; at index 5 the short mask
    // starts over and the text goes wrong.
    const Row rows[] = {
        {"no mask", {scrambledPrivate.scrambled, ""}},
        {"the wrong mask", {scrambledPrivate.scrambled, test::scramble("x", 5).mask}},
        {"a public key", test::scramble(test::readFile(key.publicKey))},
        {"a PKCS#8 key", test::scramble(test::readFile(pkcs8))},
        {"not base64", {"%%%%", "%%%%"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::useSigningKey(row.tables);
        EXPECT_EQ(signerFailure(signer, movie), Case::keyParsingFailed);
        EXPECT_TRUE(signerStore().empty());
    }
    VideoSigningError error(Case::keyParsingFailed);
    EXPECT_EQ(error.errorDescription(), "Couldn't parse RSA key");

    // The shipped settings hold no key at all: a setting, told apart.
    test::useSigningKey({"", ""});
    EXPECT_EQ(signerFailure(signer, movie), Case::keyNotConfigured);
    EXPECT_TRUE(signerStore().empty());
    EXPECT_EQ(VideoSigningError(Case::keyNotConfigured).errorDescription(), "No signing key is configured");
}

// All entries live in one map under one setting. If two signings both read the empty map and each
// wrote it back with its own entry, one would be lost; all eight have to survive.
TEST_F(FileSignerTest, ConcurrentSigningsKeepEveryEntry) {
    constexpr int count = 8;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("movie-" + std::to_string(i) + ".mp4"));
        // Seeds 100 to 107 give each file its own content. Equal files would share an entry and
        // make the count fall short.
        test::writeFile(files.back(), test::randomBytes(4096, 100 + i));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& file : files) {
        threads.emplace_back([&, file] {
            // An exception that leaves a thread's function ends the process, so failures are
            // counted here and checked after the joins.
            try {
                signer.signFile(file);
            } catch (const VideoSigningError&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(signerStore().size(), std::size_t(count));
    for (const auto& file : files) EXPECT_TRUE(signer.getFileSignature(file)) << file;
}

TEST_F(FileSignerTest, AStoreThatIsNotADictionaryIsReported) {
    auto movie = folder / "movie.mp4";
    test::writeFile(movie, "a movie");
    auto& store = PersistentSettings::signedVideos().container();
    // Written straight into the container, because the typed setting takes only a map.
    ASSERT_TRUE(store.set("signedVideos", DefaultsStore::Value::structured("damaged")));
    EXPECT_EQ(signerFailure(signer, movie), Case::persistentSettingsSignedVideosNotFound);
    EXPECT_EQ(signer.getFileSignature(movie), std::nullopt);
    // Neither the signing nor the lookup replaced the damaged value with a new map.
    EXPECT_EQ(store.object("signedVideos")->json, "damaged");
}

}  // namespace
}  // namespace sorven
