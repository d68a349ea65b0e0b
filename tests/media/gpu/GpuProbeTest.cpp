// The gpu-probe tool as a user runs it: one JSON line, a self-test that
// passes on this machine's GPU, a PNG of what it drew, and a clear answer
// when EGL has no vendor at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "GpuTestDevice.h"

namespace sorven {
namespace {

// A status of -1 stands for a tool that could not be started or did not exit by itself, which no
// expected exit code matches.
struct Run {
    int status = -1;
    std::vector<std::string> lines;
};

// Both strings go into a shell command as they are: the environment assignments apply to this one
// run only, and callers quote paths inside the arguments. Standard error is dropped, so the lines
// hold standard output alone.
Run probe(const std::string& environment, const std::string& arguments) {
    const std::string command =
        environment + " '" + (test::binaryDirectory() / "gpu-probe").string() + "' " + arguments + " 2>/dev/null";
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string line;
    std::array<char, 4096> chunk;
    while (fgets(chunk.data(), chunk.size(), pipe)) {
        // One read gives at most 4095 characters, so a long JSON line arrives in pieces. They are
        // joined until the newline comes, and only then does the line count.
        line += chunk.data();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            run.lines.push_back(line);
            line.clear();
        }
    }
    const int status = pclose(pipe);
    // The value from pclose is a wait status, not the exit code, and has to be unpacked first.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(GpuProbeTest, ReportsTheDeviceAndPassesItsSelfTest) {
    SORVEN_REQUIRE_GPU();
    test::TempDir dir;
    const auto out = dir / "bars.png";
    const auto run = probe("", "--out '" + out.string() + "' --size 321x181");
    // Stops the test here, because the parsing below indexes the first line.
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.status, 0);
    const auto line = nlohmann::json::parse(run.lines[0]);
    EXPECT_TRUE(line["device"].get<bool>());
    EXPECT_FALSE(line["renderer"].get<std::string>().empty());
    EXPECT_NE(line["glVersion"].get<std::string>().find("4."), std::string::npos);
    EXPECT_GT(line["extensions"].size(), 10u);
    EXPECT_FALSE(line["capabilityReason"].get<std::string>().empty());
    EXPECT_TRUE(line["selfTest"]["passed"].get<bool>()) << line.dump();
    EXPECT_LE(line["selfTest"]["maxChromaError"].get<int>(), 1);

    // The picture has the asked size: PNG's header holds width and height.
    std::ifstream file(out, std::ios::binary);
    // The 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, then width and
    // height with 4 each.
    std::array<unsigned char, 24> header{};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(header.data()), header.size()));
    EXPECT_EQ(header[1], 'P');
    // PNG numbers are big-endian: 321 is stored as 0, 0, 1, 65, and 1 * 256 + 65 = 321.
    auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    EXPECT_EQ(be32(16), 321);
    EXPECT_EQ(be32(20), 181);
}

TEST(GpuProbeTest, WithoutAnEGLVendorEveryMemberIsAbsent) {
    // The variable makes the EGL loader look only at a file that does not exist, so this case
    // needs no GPU and runs on machines that have one too.
    const auto run = probe("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent", "");
    ASSERT_EQ(run.lines.size(), 1u);
    // The tool still prints its JSON line when it exits with 3, so callers can read the reason.
    EXPECT_EQ(run.status, 3);
    const auto line = nlohmann::json::parse(run.lines[0]);
    EXPECT_FALSE(line["device"].get<bool>());
    EXPECT_FALSE(line["commandQueue"].get<bool>());
    EXPECT_FALSE(line["capable"].get<bool>());
    EXPECT_FALSE(line["supportsColorAttachmentFragmentInput"].get<bool>());
    EXPECT_TRUE(line["renderer"].is_null());
    EXPECT_NE(line["reason"].get<std::string>().find("no EGL vendor"), std::string::npos);
    EXPECT_FALSE(line.contains("selfTest"));
}

TEST(GpuProbeTest, RefusesUnknownArguments) {
    EXPECT_EQ(probe("", "--size 1x1").status, 2);
    EXPECT_EQ(probe("", "--bogus").status, 2);
}

}  // namespace
}  // namespace sorven
