// The camera plug-in is loaded into other programs, so what it links must stay
// lean: no Secret Service (libsecret, GLib) and no HTTP client (libcurl). The
// socket peer of these tests is built like the plug-in's client; its dynamic
// dependencies show what that client pulls in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

namespace {
std::string dynamicDependencies(const std::string& binary) {
    std::string out;
    if (FILE* pipe = ::popen(("ldd '" + binary + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
    }
    return out;
}
}  // namespace

TEST(LeanClientLink, TheCameraSocketClientLinksNoSecretServiceGLibOrHttpClient) {
    const auto deps = dynamicDependencies((sorven::test::binaryDirectory() / "sorven-camera-socket-peer").string());
    ASSERT_NE(deps.find("libc.so"), std::string::npos) << deps;  // ldd did read the binary
    for (const char* library : {"libsecret", "libglib", "libgio", "libcurl"})
        EXPECT_EQ(deps.find(library), std::string::npos) << library << " in:\n" << deps;
}
