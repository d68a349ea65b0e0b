// The real application under the test X server with a simulated phone
// streaming green: a screenshot of the main window shows the title bar's
// items, the preview's 16:9 picture between black bars, and the canvas
// controls' column on the bar at the left.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>

#include "app/mainwindow/ApplicationUnderTest.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::boundsOf;
using test::countIn;
using test::isGreen;
using test::isLight;

std::string run(const std::string& command) { return test::shellOutput(command); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(MainWindowScreenshotTest, TitleBarPreviewAndCanvasControlsShowWhileAPhoneStreams) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    // On a machine too busy to analyse pictures in time the system-requirements
    // notice would come up, take the window's activation and with it the
    // pointer's reports: the capability is set, not measured, here.
    test::ApplicationUnderTest home(nlohmann::json{{"forceCapableGPU", true}});
    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());

    auto app = home.start();
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    auto phone = home.startPhone(clip);

    const fs::path png = fs::path(SORVEN_MAINWINDOW_ARTIFACTS) / "main-window.png";
    fs::create_directories(png.parent_path());
    QImage shot;
    QRect green;
    const bool streaming = test::eventually(
        [&] {
            if (std::system(("import -window " + window + " " + quoted(png.string()) + " 2>/dev/null").c_str()) != 0)
                return false;
            shot = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
            green = boundsOf(shot, isGreen);
            return green.width() > 200;
        },
        test::kHangDeadline);
    if (!streaming) {
        std::string said;
        for (const auto& event : phone->events()) said += event.dump() + "\n";
        FAIL() << "no green preview; see " << png << "\nthe phone printed:\n" << said;
    }

    // The canvas controls show while the pointer rests on the canvas.
    // The window turns active some time after it is given the focus (there
    // is no window manager), and only an active window reports the pointer:
    // each attempt leaves the canvas and comes back until the controls show.
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");
    const fs::path hovered = png.parent_path() / "main-window-hovered.png";
    QImage hover;
    test::eventually(
        [&] {
            run("xdotool mousemove --window " + window + " 5 5 mousemove --window " + window + " 500 300 2>/dev/null");
            if (std::system(("import -window " + window + " " + quoted(hovered.string()) + " 2>/dev/null").c_str()) !=
                0)
                return false;
            hover = QImage(QString::fromStdString(hovered.string())).convertToFormat(QImage::Format_RGB32);
            return countIn(hover, QRect(8, green.top() + 64, 64, 200), isLight) > 100;
        },
        test::kHangDeadline);
    std::fprintf(stderr, "screenshots %s %s\n", png.c_str(), hovered.c_str());

    // The preview: the phone's 16:9 picture, with black bars beside it.
    EXPECT_NEAR(double(green.width()) / green.height(), 16.0 / 9.0, 0.05);
    ASSERT_GT(green.left(), 80) << "the picture fills the canvas's width: no bar for the controls";

    // The title bar above the canvas: items at both ends, no picture.
    const int strip = green.top() - 1;
    const QRect leftItems(0, 0, shot.width() / 4, strip);
    const QRect rightItems(shot.width() * 3 / 4, 0, shot.width() / 4, strip);
    EXPECT_GT(countIn(shot, leftItems, isLight), 20) << "no library item";
    EXPECT_GT(countIn(shot, rightItems, isLight), 60) << "no user, stream and export items";
    EXPECT_EQ(countIn(shot, QRect(0, 0, shot.width(), strip), isGreen), 0);

    // The canvas controls: a column of icons on the left bar, below the
    // notices' corner, and nothing beside it.
    const QRect column(8, green.top() + 64, 64, green.height() - 64);
    const QRect rest(column.right() + 8, column.top(), green.left() - column.right() - 16, column.height());
    EXPECT_GT(countIn(hover, column, isLight), 100) << "no canvas-control column; see " << hovered;
    EXPECT_EQ(countIn(hover, rest, isLight), 0);
}

}  // namespace
}  // namespace sorven
