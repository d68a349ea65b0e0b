#include "kit/timeline/signing/FileSigner.h"
#include "kit/platform/Mutex.h"

#include <fcntl.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/RegularFile.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/signing/Base64.h"

namespace sorven {

namespace {

using Case = VideoSigningError::Case;

// The marker lines of the private-key text forms; a key text may carry any
// of them, and their letters would otherwise be read as base64.
constexpr std::string_view keyMarkers[] = {
    "-----BEGIN RSA PRIVATE KEY-----",     "-----END RSA PRIVATE KEY-----",     "-----BEGIN ENCRYPTED PRIVATE KEY-----",
    "-----END ENCRYPTED PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----",       "-----END PRIVATE KEY-----",
    "-----BEGIN OPENSSH PRIVATE KEY-----", "-----END OPENSSH PRIVATE KEY-----",
};

// Store updates from any thread of the process, one at a time.
Mutex& storeMutex() {
    static Mutex mutex;
    return mutex;
}

std::string opensslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The DER bytes of the key: the scrambled text XORed with the repeating mask,
// its marker lines removed, the rest read as base64. Bytes that are not
// UTF-8 cannot be base64 either, so they are skipped with the other unknown
// characters.
std::optional<std::vector<std::uint8_t>> keyBytes(const ConditionalConstants& constants) {
    auto scrambled = base64::decodeIgnoringUnknown(constants.SigningKeyScrambled);
    auto mask = base64::decodeIgnoringUnknown(constants.SigningKeyMask);
    if (!scrambled || !mask || scrambled->empty() || mask->empty()) return std::nullopt;
    std::string text(scrambled->size(), '\0');
    for (std::size_t i = 0; i < scrambled->size(); ++i)
        text[i] = static_cast<char>((*scrambled)[i] ^ (*mask)[i % mask->size()]);
    for (auto marker : keyMarkers) {
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
            text.erase(at, marker.size());
    }
    auto der = base64::decodeIgnoringUnknown(text);
    if (!der || der->empty()) return std::nullopt;
    return der;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Only an RSA private key in its PKCS#1 DER structure is accepted.
Pkey privateKey(const std::vector<std::uint8_t>& der) {
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr);
    if (!decoder) return nullptr;
    const unsigned char* data = der.data();
    std::size_t length = der.size();
    bool decoded = OSSL_DECODER_from_data(decoder, &data, &length) == 1 && length == 0;
    OSSL_DECODER_CTX_free(decoder);
    ERR_clear_error();
    Pkey result(decoded ? key : nullptr);
    if (!decoded) EVP_PKEY_free(key);
    // The decoder also takes a PKCS#8 wrapping; only the PKCS#1 structure
    // itself is the key's form, so its encoding must be the input.
    if (result) {
        unsigned char* encoded = nullptr;
        int encodedLength = i2d_PrivateKey(result.get(), &encoded);
        bool same = encodedLength == static_cast<int>(der.size()) && std::memcmp(encoded, der.data(), der.size()) == 0;
        OPENSSL_free(encoded);
        if (!same) result.reset();
    }
    return result;
}

std::vector<std::uint8_t> sign(EVP_PKEY* key, const FileSigner::SHA256Digest& digest) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* keyContext = nullptr;
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), &keyContext, EVP_sha512(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0 ||
        EVP_DigestSign(context.get(), nullptr, &length, digest.data(), digest.size()) != 1)
        throw VideoSigningError(Case::signingFailed, opensslReason());
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, digest.data(), digest.size()) != 1)
        throw VideoSigningError(Case::signingFailed, opensslReason());
    signature.resize(length);
    return signature;
}

// The store as a dictionary; nothing when the setting holds something else,
// which the binding would read as its empty default and a write would lose.
std::optional<std::map<std::string, std::string>> storedSignatures(
    const UserDefault<std::map<std::string, std::string>>& store) {
    if (auto raw = store.container().object(store.key());
        raw && !UserDefaultCoding<std::map<std::string, std::string>>::read(*raw))
        return std::nullopt;
    return store.wrappedValue();
}

std::string urlText(const std::filesystem::path& url) {
    auto absolute = url.is_absolute() ? url : std::filesystem::absolute(url);
    return "file://" + absolute.string();
}

}  // namespace

FileSigner& FileSigner::shared() {
    static auto* signer = new FileSigner();
    return *signer;
}

std::string FileSigner::storeKey(const SHA256Digest& digest) { return base64::encode(digest); }

FileSigner::SHA256Digest FileSigner::makeFileSHA256Digest(const std::filesystem::path& url) {
    // A library's movie, read only when it is a regular file: a named pipe
    // in its place would keep the reader waiting for ever.
    RegularFileFailure failure;
    const auto opened = openRegularFile(url, failure);
    if (!opened) {
        if (failure.kind) Log::error("Couldn't open " + url.string() + ": " + failure.reason, /*once=*/true);
        throw VideoSigningError(Case::fileHandleInitFailed);
    }
    const FileDescriptor& file = *opened;

    std::vector<std::uint8_t> data(digestedByteCount);
    std::size_t filled = 0;
    while (filled < data.size()) {
        ssize_t n = ::read(file.get(), data.data() + filled, data.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Log::error(std::string("Couldn't read ") + url.string() + ": " + std::strerror(errno));
            throw VideoSigningError(Case::fileDataReadingFailed);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled == 0) throw VideoSigningError(Case::fileDataReadingFailed);

    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), filled, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size())
        throw VideoSigningError(Case::fileDataReadingFailed);
    return digest;
}

void FileSigner::signFile(const std::filesystem::path& url) {
    auto digest = makeFileSHA256Digest(url);

    const auto& constants = Constants::conditionalConstants();
    if (constants.SigningKeyScrambled.empty() && constants.SigningKeyMask.empty())
        throw VideoSigningError(Case::keyNotConfigured);
    auto der = keyBytes(constants);
    Pkey key = der ? privateKey(*der) : nullptr;
    if (!key) throw VideoSigningError(Case::keyParsingFailed);
    if (EVP_PKEY_can_sign(key.get()) != 1) throw VideoSigningError(Case::keyCanNotSign);
    auto signature = sign(key.get(), digest);

    MutexLock lock(storeMutex());
    auto& store = PersistentSettings::signedVideos();
    auto entries = storedSignatures(store);
    if (!entries) throw VideoSigningError(Case::persistentSettingsSignedVideosNotFound);
    (*entries)[storeKey(digest)] = base64::encode(signature);
    store.setWrappedValue(entries);
}

std::optional<std::string> FileSigner::getFileSignature(const std::filesystem::path& url) {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return std::nullopt;
    SHA256Digest digest;
    try {
        digest = makeFileSHA256Digest(url);
    } catch (const VideoSigningError& e) {
        Log::error("Failed to create SHA256Digest(from: " + urlText(url) +
                       ". Reason: " + VideoSigningError::name(e.errorCase()),
                   /*once=*/true);
        return std::nullopt;
    }
    auto entries = storedSignatures(PersistentSettings::signedVideos());
    if (!entries) return std::nullopt;
    if (auto it = entries->find(storeKey(digest)); it != entries->end()) return it->second;
    return std::nullopt;
}

}  // namespace sorven
