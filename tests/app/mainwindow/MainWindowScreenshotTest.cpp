// The real application under the test X server with a simulated phone
// streaming green: a screenshot of the main window shows the title bar's
// items, the preview's 16:9 picture between black bars, and the canvas
// controls' column on the bar at the left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool isGreen(QRgb p) { return qGreen(p) > 90 && qRed(p) < 50 && qBlue(p) < 50; }
// The white strokes of the item and control icons.
bool isLight(QRgb p) { return qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) > 170; }

int countIn(const QImage& image, QRect area, bool (*test)(QRgb)) {
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixel(x, y));
    return n;
}

QRect boundsOf(const QImage& image, bool (*test)(QRgb)) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(MainWindowScreenshotTest, TitleBarPreviewAndCanvasControlsShowWhileAPhoneStreams) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    test::TempDir dir;
    for (const char* folder : {"home", "config/sorven", "data", "runtime"}) fs::create_directories(dir / folder);
    ::chmod((dir / "runtime").c_str(), 0700);
    // Nothing the application would reach leaves this machine.
    std::ofstream(dir / "config" / "sorven" / "environment.json") << nlohmann::json{
        {"HostedLogEndpoint", ""},
        {"UpdateFeedURL", ""},
        {"SorvenApiEndpoint", "http://127.0.0.1:9"},
        {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
    // On a machine too busy to analyse pictures in time the system-requirements
    // notice would come up, take the window's activation and with it the
    // pointer's reports: the capability is set, not measured, here.
    std::ofstream(dir / "config" / "sorven" / "settings.json") << R"({"values":{"forceCapableGPU":true}})";
    const test::ToolProcess::Environment environment{{"HOME", (dir / "home").string()},
                                                     {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                     {"XDG_DATA_HOME", (dir / "data").string()},
                                                     {"XDG_CACHE_HOME", (dir / "home").string()},
                                                     {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                                     {"QT_QPA_PLATFORM", "xcb"}};
    const fs::path clip = dir / "green.hevc";
    const auto make =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 300 "
        "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params keyint=30:bframes=0:log-level=error " +
        quoted(clip.string());
    ASSERT_EQ(std::system(make.c_str()), 0);

    test::ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, environment);
    std::string window;
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto ids = run("xdotool search --name '^Sorven — ' 2>/dev/null");
            window = ids.substr(0, ids.find('\n'));
            return !window.empty();
        },
        60s))
        << "the main window did not show";
    test::ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", clip.string()},
        environment);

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
        90s);
    if (!streaming) {
        std::string said;
        for (const auto& event : phone.events()) said += event.dump() + "\n";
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
        20s);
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
