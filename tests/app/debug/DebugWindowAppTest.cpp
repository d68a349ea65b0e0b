// The real application under the test X server with a simulated phone:
// Ctrl+Shift+D in the main window opens the debug window, the arrow keys
// step through its tabs, and a screenshot of each tab is kept; the
// frame-rate tab shows its texts and the networking tab the phone's line.
#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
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
    const auto environment = home.environment();
    const auto app = home.start();
    const std::string main = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(main.empty()) << "the main window did not show";

    test::ToolProcess phone((test::binaryDirectory() / "phone-sim").string(),
                            {"--device-id", "PHONE-1", "--device-name", "Sim", "--browse", "--service-type",
                             test::uniqueServiceType(), "--pattern", "--size", "320x180", "--fps", "30"},
                            environment);

    // Without a window manager the main window turns active a while after
    // it is given the focus; the shortcut counts only then.
    std::string debug;
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + main + " key --clearmodifiers ctrl+shift+d 2>/dev/null");
            debug = firstLine(run("xdotool search --onlyvisible --name '^Debug$' 2>/dev/null"));
            return !debug.empty();
        },
        30s))
        << "Ctrl+Shift+D did not open the debug window";

    const fs::path artifacts = fs::path(SORVEN_DEBUG_ARTIFACTS);
    fs::create_directories(artifacts);
    const char* tabs[] = {"fps", "videopipeline", "networking", "dal", "decoder", "logs", "capture", "account", "api"};
    QImage previous;
    for (std::size_t i = 0; i < std::size(tabs); ++i) {
        const fs::path png = artifacts / ("debug-" + std::string(tabs[i]) + ".png");
        std::optional<QImage> shot;
        // Each step selects another tab: the tab bar's picture changes (the
        // pages below may change by themselves).
        const auto tabBar = [](const QImage& image) { return image.copy(0, 0, image.width(), 28); };
        const auto moved = [&] { return shot && tabBar(*shot) != tabBar(previous); };
        const bool shown = test::eventually(
            [&] {
                if (i > 0 && !moved()) run("xdotool windowfocus --sync " + debug + " key Right 2>/dev/null");
                shot = test::windowShot(debug, png);
                // The phone's intervals draw a coloured line once it streams.
                const bool complete = i != 2 || (shot && colouredIn(*shot) > 100);
                return shot && (i == 0 || moved()) && complete;
            },
            20s);
        ASSERT_TRUE(shown) << "tab " << tabs[i] << " did not show; see " << png;
        if (i == 0) {
            // The page's labels and values below the tab bar.
            const QRect page(0, shot->height() / 6, shot->width() / 2, shot->height() / 2);
            EXPECT_GT(inkIn(*shot, page), 200) << "the FPS page shows no text; see " << png;
        }
        previous = *shot;
    }
}

}  // namespace
}  // namespace sorven
