// sorven-capture-probe on the screen sources of the test X server: a mapped
// window is listed as window_N with its title, and one second of it comes
// out as '420f' pictures of its size; unknown screen ids are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "X11TestWindow.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

bool probeHasX11() { return std::getenv("SORVEN_TEST_X11") != nullptr; }

struct Run {
    // Stays -1 when the command did not exit normally, which no real exit code, 0 to 255, can be
    // mistaken for.
    int status = -1;
    std::vector<nlohmann::json> lines;
    std::vector<nlohmann::json> events(const std::string& name) const {
        std::vector<nlohmann::json> found;
        // A line without an "event" field reads as an empty name and is passed over.
        for (const auto& line : lines)
            if (line.value("event", "") == name) found.push_back(line);
        return found;
    }
};

// Runs the probe to its end through the shell, which splits `arguments` at the spaces. Standard
// error gets a file of its own, so that messages don't mix with the JSON lines. The output is read
// into the Run before the folder object goes out of scope.
Run probe(const std::string& arguments) {
    test::TempDir dir;
    const auto out = dir / "out.jsonl";
    const auto command = (test::binaryDirectory() / "sorven-capture-probe").string() + " " + arguments + " >" +
                         out.string() + " 2>" + (dir / "err.txt").string();
    Run run;
    const int raw = std::system(command.c_str());
    // system() gives a wait status, not the exit code: on Linux an exit with 1 comes back as 256
    // and has to be unpacked.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The false turns exceptions off; a line that is not JSON comes back as a discarded value
        // and is reported with its text.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        run.lines.push_back(parsed);
    }
    return run;
}

TEST(ScreenProbeTest, ListsAndCapturesAWindowAndTheDisplay) {
    SORVEN_REQUIRE_SERVICE(probeHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow window("Probe window", 400, 300, 0xFF0000, 50, 380);
    ASSERT_TRUE(window.isValid());
    const auto id = "window_" + std::to_string(window.id());

    auto listed = probe("--list");
    EXPECT_EQ(listed.status, 0);
    auto devices = listed.events("device");
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d["id"] == id; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ((*it)["name"], "Probe window");
    EXPECT_EQ((*it)["kind"], "window");
    auto display = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d["kind"] == "display"; });
    ASSERT_NE(display, devices.end());

    auto captured = probe("--capture " + id + " --seconds 1");
    EXPECT_EQ(captured.status, 0);
    auto pictures = captured.events("picture");
    // A low floor, not the expected rate. It also keeps the loop below from passing with no
    // pictures to look at.
    EXPECT_GE(pictures.size(), 15u);
    for (const auto& picture : pictures) {
        EXPECT_EQ(picture["format"], "420f");
        EXPECT_EQ(picture["width"], 400);
        EXPECT_EQ(picture["height"], 300);
    }

    // The display's id is taken from the probe's own listing, so this also checks that a listed id
    // is accepted for capture.
    auto whole = probe("--capture " + (*display)["id"].get<std::string>() + " --seconds 1");
    EXPECT_EQ(whole.status, 0);
    EXPECT_FALSE(whole.events("picture").empty());
}

TEST(ScreenProbeTest, RefusesScreenIdsThatNameNothing) {
    SORVEN_REQUIRE_SERVICE(probeHasX11(), "Xvfb (SORVEN_TEST_X11)");
    // The largest 32-bit number, which no X window has as its id; -1, which would wrap to that
    // same number if read as unsigned; no number at all; and one beyond 32 bits, which would turn
    // into 1215752191 if it were cut instead of refused.
    for (const char* id : {"window_4294967295", "window_-1", "display_", "display_99999999999"}) {
        auto run = probe(std::string("--capture ") + id + " --seconds 1");
        EXPECT_NE(run.status, 0) << id;
        EXPECT_TRUE(run.events("picture").empty()) << id;
    }
}

}  // namespace
}  // namespace sorven
