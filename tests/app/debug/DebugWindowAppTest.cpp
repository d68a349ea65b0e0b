// The real application under the test X server with two simulated phones
// and a local camera, which the camera drawer (Ctrl+Shift+C) runs:
// Ctrl+Shift+D in the main window opens the debug window, the arrow keys
// step through its tabs, and a screenshot of each tab is kept; the
// frame-rate tab shows the rates of the pictures as they pass (both
// phones' on the network and through the decoder, the local camera's
// capture session, the program picture's pipeline) and the networking tab
// the phones' lines.
#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Pixels that stand out from the area's most common colour.
int inkIn(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    std::map<QRgb, int> histogram;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++histogram[image.pixel(x, y)];
    if (histogram.empty()) return 0;
    const QRgb background = std::max_element(histogram.begin(), histogram.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink += std::abs(qGray(p) - qGray(background)) > 60;
        }
    return ink;
}

// The rate a row of the frame-rate page shows ("30fps" gives 30), as its
// value label describes it; nothing while it shows none.
std::optional<int> rateOn(const test::AccessibleApplication& widgets, const std::string& row) {
    for (int index = 0; index < 2; ++index) {
        const auto label = widgets.find({row, "label", index});
        if (label && label->description.size() > 3 && label->description.ends_with("fps"))
            return std::atoi(label->description.c_str());
    }
    return std::nullopt;
}

// Pixels of a clearly coloured (not grey) line.
int colouredIn(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.saturation() > 120 && c.value() > 120;
        }
    return n;
}

TEST(DebugWindowAppTest, CtrlShiftDOpensTheWindowAndEachTabIsShown) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    // A notice of the system requirements or of the library would take the
    // window's focus.
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    // A local camera beside the phones; the camera drawer runs it.
    auto environment = home.environment();
    environment.emplace_back("SORVEN_FAKE_CAMERAS", "CAMERA-1");
    test::ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, widgets.environment(environment));
    const std::string main = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(main.empty()) << "the main window did not show";

    std::vector<std::unique_ptr<test::ToolProcess>> phones;
    for (const char* id : {"PHONE-1", "PHONE-2"})
        phones.push_back(std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", id, "--device-name", id, "--browse", "--service-type",
                                     test::uniqueServiceType(), "--pattern", "--size", "320x180", "--fps", "30"},
            environment));

    // Without a window manager the main window turns active a while after
    // it is given the focus; the shortcut counts only then. It only ever
    // shows the window, so a second press does no harm.
    std::string debug;
    // The main window's frame, by the title the window gives the X server.
    const std::string title = firstLine(run("xdotool getwindowname " + main + " 2>/dev/null"));
    ASSERT_FALSE(title.empty());
    const auto active = [](const test::AccessibleWidget& window) { return window.has("active"); };
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + main + " 2>/dev/null");
            if (!widgets.waitUntilShowing({title, "frame"}, 10s, active)) return false;
            // The camera drawer first (a second press leaves it open).
            run("xdotool key --clearmodifiers ctrl+shift+c ctrl+shift+d 2>/dev/null");
            return widgets.waitUntilShowing({"Debug", "filler"}, 10s).has_value();
        },
        test::kHangDeadline))
        << "Ctrl+Shift+D did not open the debug window; showing:\n"
        << widgets.showingNames();
    ASSERT_TRUE(test::eventually(
        [&] {
            debug = firstLine(run("xdotool search --onlyvisible --name '^Debug$' 2>/dev/null"));
            return !debug.empty();
        },
        test::kHangDeadline))
        << "the debug window has no X window";

    const fs::path artifacts = fs::path(SORVEN_DEBUG_ARTIFACTS);
    fs::create_directories(artifacts);
    const char* tabs[] = {"FPS", "VideoPipeline", "Networking", "DAL", "Decoder", "Logs", "Capture", "Account", "API"};
    // A tab is the current one when its page shows: the others' pages are hidden.
    const auto page = [](const char* name) { return test::Accessible{name, "filler"}; };
    for (std::size_t i = 0; i < std::size(tabs); ++i) {
        const test::Accessible tab{tabs[i], "page tab"};
        if (i > 0) {
            // One Right a tab, once the window has the keys and the tab
            // before is the current one: a second press would skip a tab.
            ASSERT_TRUE(widgets.waitUntilShowing(page(tabs[i - 1])))
                << "tab " << tabs[i - 1] << " is not the current one";
            ASSERT_TRUE(test::eventually(
                [&] {
                    run("xdotool windowfocus --sync " + debug + " 2>/dev/null");
                    return widgets.waitUntilShowing({"Debug", "filler"}, 10s, active).has_value();
                },
                test::kHangDeadline))
                << "the debug window never turned active";
            run("xdotool key Right 2>/dev/null");
        }
        ASSERT_TRUE(widgets.waitUntilShowing(tab)) << "no tab " << tabs[i];
        ASSERT_TRUE(widgets.waitUntilShowing(page(tabs[i]))) << "tab " << tabs[i] << " did not turn current; showing:\n"
                                                             << widgets.showingNames();
        const fs::path png = artifacts / ("debug-" + QString(tabs[i]).toLower().toStdString() + ".png");
        std::optional<QImage> shot;
        // The phone's intervals draw a coloured line once it streams.
        ASSERT_TRUE(test::eventually(
            [&] {
                shot = test::windowShot(debug, png);
                return shot && (i != 2 || colouredIn(*shot) > 100);
            },
            test::kHangDeadline))
            << "tab " << tabs[i] << " did not show what it should; see " << png;
        if (i == 0) {
            // The page's labels and values below the tab bar.
            const QRect page(0, shot->height() / 6, shot->width() / 2, shot->height() / 2);
            EXPECT_GT(inkIn(*shot, page), 200) << "the FPS page shows no text; see " << png;
            // Each rate as it passes, seen in some second: two phones at 30
            // on the network and through the decoder, one camera, one
            // program picture.
            const struct {
                const char* row;
                int rate;
            } least[] = {{"Network", 40}, {"Decoder", 40}, {"Capture session", 10}, {"Pipeline", 10}};
            for (const auto& expected : least) {
                std::optional<int> shown;
                EXPECT_TRUE(test::eventually(
                    [&] {
                        shown = rateOn(widgets, expected.row);
                        return shown && *shown >= expected.rate;
                    },
                    test::kHangDeadline))
                    << expected.row << " shows " << (shown ? std::to_string(*shown) + "fps" : "no rate") << ", not "
                    << expected.rate << "fps or more";
            }
            shot = test::windowShot(debug, png);
        }
    }
}

}  // namespace
}  // namespace sorven
