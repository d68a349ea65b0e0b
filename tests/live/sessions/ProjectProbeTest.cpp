// sorven-capture-probe --project under the test X server with two fake
// cameras: only the project's base layers run at the full rate, the drawer
// adds the other screens at one picture a second, and a window that closes
// loses its session while a new one gets one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ManagerFixture.h"
#include "kit/live/screen/X11Connection.h"
#include "support/TestSupport.h"
#include "tests/live/screen/X11TestWindow.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

bool projectHasX11() { return std::getenv("SORVEN_TEST_X11") != nullptr; }

[[maybe_unused]] const bool projectConstantsConfigured = (test::configureConstantsForTests(), true);

// The probe running in the background, its JSON lines read as they come.
class Probe {
public:
    explicit Probe(const std::string& arguments) {
        const auto command = "(" + (test::binaryDirectory() / "sorven-capture-probe").string() + " " + arguments +
                             " >" + out_.string() + " 2>" + (dir_ / "err.txt").string() + ") &";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::vector<nlohmann::json> lines(const std::string& event) const {
        std::vector<nlohmann::json> found;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded() && parsed.value("event", "") == event) found.push_back(parsed);
        }
        return found;
    }
    bool finished() const { return !lines("summary").empty() || !lines("error").empty(); }
    std::string errors() const {
        std::ifstream in(dir_ / "err.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    test::TempDir dir_;
    std::filesystem::path out_ = dir_ / "out.jsonl";
};

// The mean pictures a second of `id` over the seconds from `from` on.
double rate(const std::vector<nlohmann::json>& seconds, const std::string& id, int from) {
    double sum = 0;
    int count = 0;
    for (const auto& line : seconds)
        if (line["second"].get<int>() >= from) {
            sum += line["pictures"].value(id, 0);
            ++count;
        }
    return count ? sum / count : 0;
}

// About 30 a second: a loaded test machine converts the fake cameras'
// 1280x720 pictures more slowly, never faster.
void expectAboutStandardRate(double perSecond, const nlohmann::json& line) {
    EXPECT_GE(perSecond, 15) << line.dump();
    EXPECT_LE(perSecond, 33) << line.dump();
}

struct Project {
    Project() {
        auto connection = X11Connection::open();
        EXPECT_TRUE(connection);
        if (!connection) return;
        auto content = DisplaysAndWindowsBrowser::readContent(*connection);
        EXPECT_TRUE(content && !(*content)->displays.empty());
        if (!content || (*content)->displays.empty()) return;
        display = ScreenCaptureSessionInputType::display((*content)->displays.front().displayID).id();
        nlohmann::json scenes = nlohmann::json::array();
        scenes.push_back(
            test::screenScene(ScreenCaptureSessionInputType::display((*content)->displays.front().displayID))
                ->toJson());
        scenes.push_back(test::cameraScene(Camera::avCamera(a))->toJson());
        std::ofstream(path) << scenes.dump();
    }
    std::string arguments(double seconds) const {
        return "--fake-camera " + a + " --fake-camera " + b + " --project " + path.string() + " --seconds " +
               std::to_string(seconds);
    }
    test::TempDir dir;
    std::filesystem::path path = dir / "project.json";
    std::string a = "camA-" + makeUuidString(), b = "camB-" + makeUuidString();
    std::string display;
};

TEST(ProjectProbeTest, BaseLayersRunAtTheStandardRateAndNothingElse) {
    SORVEN_REQUIRE_SERVICE(projectHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow window("Project window", 400, 300, 0x00FF00, 600, 100);
    ASSERT_TRUE(window.isValid());
    Project project;
    ASSERT_FALSE(project.display.empty());
    Probe probe(project.arguments(6));
    ASSERT_TRUE(test::eventually([&] { return probe.finished(); }, 60s)) << probe.errors();
    const auto seconds = probe.lines("sessions");
    ASSERT_GE(seconds.size(), 4u) << probe.errors();
    const auto windowID = "window_" + std::to_string(window.id());
    // Screens start after the browser's first tick and the debounce.
    expectAboutStandardRate(rate(seconds, project.display, 4), seconds.back());
    expectAboutStandardRate(rate(seconds, project.a, 4), seconds.back());
    EXPECT_EQ(rate(seconds, project.b, 1), 0);
    EXPECT_EQ(rate(seconds, windowID, 1), 0);
    const auto& last = seconds.back()["sessions"];
    EXPECT_EQ(last.value(windowID, true), false) << "the window has a session, stopped";
    EXPECT_EQ(last.value(project.b, true), false);
}

TEST(ProjectProbeTest, TheDrawerAddsOtherScreensAndAClosedWindowLosesItsSession) {
    SORVEN_REQUIRE_SERVICE(projectHasX11(), "Xvfb (SORVEN_TEST_X11)");
    auto first = std::make_unique<test::X11TestWindow>("Drawer window", 400, 300, 0x0000FF, 600, 100);
    ASSERT_TRUE(first->isValid());
    const auto firstID = "window_" + std::to_string(first->id());
    Project project;
    ASSERT_FALSE(project.display.empty());
    Probe probe(project.arguments(16) + " --drawer");

    // Once the first window has run for a while, it closes and another opens.
    ASSERT_TRUE(test::eventually(
        [&] {
            auto seconds = probe.lines("sessions");
            return seconds.size() >= 5 && seconds.back()["sessions"].value(firstID, false);
        },
        30s))
        << probe.errors();
    auto before = probe.lines("sessions");
    first->close();
    // Its pictures end with the window (its session waits for a window of
    // that id to show again). Opening the next one only then keeps a
    // refresh that still saw the closed window from being the one that also
    // first sees the new window (the later snapshots, where a window only
    // vanished, are duplicates and would keep the stale session).
    ASSERT_TRUE(test::eventually(
        [&] {
            auto seconds = probe.lines("sessions");
            return seconds.size() > before.size() && seconds.back()["pictures"].value(firstID, 0) == 0;
        },
        30s));
    test::X11TestWindow second("Second window", 300, 200, 0xFF00FF, 650, 150);
    ASSERT_TRUE(second.isValid());
    const auto secondID = "window_" + std::to_string(second.id());
    // Within the browser's tick and the debounce the table follows.
    EXPECT_TRUE(test::eventually(
        [&] {
            auto seconds = probe.lines("sessions");
            if (seconds.size() <= before.size()) return false;
            const auto& sessions = seconds.back()["sessions"];
            return !sessions.contains(firstID) && sessions.value(secondID, false);
        },
        30s))
        << firstID << " closed, " << secondID << " opened: " << probe.lines("sessions").back().dump();
    ASSERT_TRUE(test::eventually([&] { return probe.finished(); }, 60s)) << probe.errors();

    expectAboutStandardRate(rate(before, project.display, 4), before.back());
    EXPECT_NEAR(rate(before, firstID, 4), 1, 0.6) << before.back().dump();
}

}  // namespace
}  // namespace sorven
