// Throwaway signing keys for the signer's tests: an RSA key made with the
// openssl command line, kept as the two scrambled tables of the build
// constants, and the shell helpers the checks run openssl with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/timeline/signing/Base64.h"
#include "support/TestSupport.h"

namespace sorven::test {

// What a shell command prints on standard output, and its exit status.
struct ShellResult {
    std::string out;
    int status = -1;
};

inline ShellResult shell(const std::string& command) {
    ShellResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// `size` bytes of a seeded pseudo-random stream.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The two build-constant tables that hold `keyText` scrambled with a random
// mask of `maskLength` bytes.
struct ScrambledKey {
    std::string scrambled;
    std::string mask;
};

inline ScrambledKey scramble(const std::string& keyText, std::size_t maskLength = 37) {
    auto mask = randomBytes(maskLength, 7);
    std::vector<std::uint8_t> scrambled(keyText.size());
    for (std::size_t i = 0; i < keyText.size(); ++i)
        scrambled[i] = std::uint8_t(keyText[i]) ^ std::uint8_t(mask[i % mask.size()]);
    std::vector<std::uint8_t> maskBytes(mask.begin(), mask.end());
    return {base64::encode(scrambled), base64::encode(maskBytes)};
}

// A fresh 2048-bit key in the PKCS#1 text form, and its public key.
struct SigningKeyFiles {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
};

inline SigningKeyFiles makeSigningKey(const std::filesystem::path& folder) {
    SigningKeyFiles files{folder / "key.pem", folder / "pub.pem"};
    auto made =
        shell("openssl genrsa -traditional -out '" + files.privateKey.string() + "' 2048 2>&1 && openssl rsa -in '" +
              files.privateKey.string() + "' -pubout -out '" + files.publicKey.string() + "' 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return files;
}

// Configures the process's build constants with the given tables.
inline void useSigningKey(const ScrambledKey& key) {
    EnvironmentConstants constants(std::vector<std::filesystem::path>{});
    constants.SigningKeyScrambled = key.scrambled;
    constants.SigningKeyMask = key.mask;
    Constants::configureOnce(constants);
}

}  // namespace sorven::test
