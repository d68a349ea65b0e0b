// Vouches that an exported movie was made by this application: signs the
// SHA-256 of the movie's first MiB with the application's RSA key (PKCS#1
// v1.5 over SHA-512) and keeps the signature in the user setting
// `signedVideos` under the base64 digest, where the library looks it up and
// the upload takes it from.
//
// The key is kept only scrambled, in the build constants `SigningKeyScrambled`
// and `SigningKeyMask` (both base64, empty unless the installation supplies a
// key), and is rebuilt for every signing. Without one (both empty), signing
// fails with keyNotConfigured; a key that cannot be read, with
// keyParsingFailed.
//
// Threads: no queue of its own; every operation runs on the caller's thread.
// Updates of the signature store are serialised within the process, so
// concurrent signings never lose each other's entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/timeline/signing/VideoSigningError.h"

namespace sorven {

class FileSigner {
public:
    using SHA256Digest = std::array<std::uint8_t, 32>;
    // Only this much of a movie is digested, however long it is.
    static constexpr std::size_t digestedByteCount = 1'048'576;

    static FileSigner& shared();

    FileSigner() = default;
    virtual ~FileSigner() = default;
    FileSigner(const FileSigner&) = delete;
    FileSigner& operator=(const FileSigner&) = delete;

    // Signs the file and stores the signature, replacing one stored for the
    // same digest. Throws VideoSigningError; the store is then unchanged.
    virtual void signFile(const std::filesystem::path& url);
    // The stored base64 signature for the file's digest; nothing when there
    // is no file, no digest (logged once) or no entry. Never throws.
    virtual std::optional<std::string> getFileSignature(const std::filesystem::path& url);
    // SHA-256 of the first `digestedByteCount` bytes (the whole of a shorter
    // file). Throws fileHandleInitFailed or fileDataReadingFailed (also for
    // an empty file).
    virtual SHA256Digest makeFileSHA256Digest(const std::filesystem::path& url);

    // The store key of a digest: 44 characters of base64 ending in "=".
    static std::string storeKey(const SHA256Digest& digest);
};

}  // namespace sorven
