// The real application under the test X server with a simulated phone:
// the title bar's stream item opens the sheet; the address and key typed
// into it reach the settings and the keyring; Stream publishes the program
// picture and sound to the test run's nginx-rtmp (h264 1920x1080 and aac),
// End Stream ends it; no log line carries the key. Screenshots of the sheet
// idle and live are kept.
#include <gtest/gtest.h>

#include <QImage>
#include <map>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The icons at the right of the title bar (below the menu bar), right to
// left: where each stands out from the bar's background.
std::vector<QRect> titleBarItems(const QImage& window) {
    const int band = std::min(window.height(), 64);
    const QRgb background = window.pixel(window.width() - 2, 2);
    const auto inkAt = [&](int x, int y) { return std::abs(qGray(window.pixel(x, y)) - qGray(background)) > 100; };
    std::vector<QRect> items;
    int end = -1;
    for (int x = window.width() - 1; x >= window.width() / 2; --x) {
        bool ink = false;
        for (int y = 0; y < band && !ink; ++y) ink = inkAt(x, y);
        if (ink && end < 0) end = x;
        if (!ink && end >= 0) {
            if (end - x >= 6) {
                int top = band, bottom = 0;
                for (int column = x + 1; column <= end; ++column)
                    for (int y = 0; y < band; ++y)
                        if (inkAt(column, y)) top = std::min(top, y), bottom = std::max(bottom, y);
                items.emplace_back(QPoint(x + 1, top), QPoint(end, bottom));
            }
            end = -1;
        }
    }
    return items;
}

// Where a button's title (or progress bar) is: the box of the pixels that
// stand out from the plate's own colour (its most common one).
QRect titleBox(const QImage& image) {
    std::map<QRgb, int> histogram;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++histogram[image.pixel(x, y)];
    if (histogram.empty()) return {};
    const int plate = qGray(std::max_element(histogram.begin(), histogram.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - plate) > 50) box |= QRect(x, y, 1, 1);
    return box;
}

struct Geometry {
    int width = 0, height = 0;
};

Geometry windowGeometry(const std::string& window) {
    Geometry g;
    const std::string text = run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("WIDTH=", 0) == 0) g.width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(line.substr(7));
    }
    return g;
}

void click(const std::string& window, int x, int y) {
    run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1 2>/dev/null");
}

TEST(StreamAppTest, TheSheetStreamsToTheServerAndKeepsTheKeySecret) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "gnome-keyring");
    const char* server = std::getenv("SORVEN_TEST_RTMP_URL");
    const char* records = std::getenv("SORVEN_TEST_RTMP_RECORD");
    SORVEN_REQUIRE_SERVICE(server && records, "nginx-rtmp");
    const std::string url = server;
    const std::string key = "k";
    const fs::path published = fs::path(records) / (key + ".flv");
    fs::remove(published);

    // No key stored yet: the sheet opens with an empty key field. The item
    // is the one every test process shares, so the whole test takes its turn.
    test::StreamKeyTurn streamKeyTurn;
    run("secret-tool clear account streamKey 2>/dev/null");
    // A returning user: no library notice or system-requirements notice
    // takes the window's focus.
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    const auto app = home.start();
    const std::string main = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(main.empty()) << "the main window did not show";
    test::ToolProcess phone((test::binaryDirectory() / "phone-sim").string(),
                            {"--device-id", "PHONE-1", "--device-name", "Sim", "--browse", "--service-type",
                             test::uniqueServiceType(), "--pattern", "--size", "320x180", "--fps", "30"},
                            home.environment());

    const fs::path artifacts = fs::path(SORVEN_STREAMUI_ARTIFACTS);
    fs::create_directories(artifacts);
    // 1. The stream item: the title bar's second item from the right.
    std::string sheet;
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto shot = test::windowShot(main, artifacts / "app-main.png");
            if (!shot) return false;
            const auto items = titleBarItems(*shot);
            if (items.size() < 2) return false;
            click(main, items[1].center().x(), items[1].center().y());
            sheet = firstLine(run("xdotool search --onlyvisible --name '^Stream( |$)' 2>/dev/null"));
            return !sheet.empty();
        },
        30s))
        << "the stream item did not open the sheet; see " << (artifacts / "app-main.png") << " and "
        << (test::windowShot("root", artifacts / "app-screen.png"), artifacts / "app-screen.png")
        << "; windows: " << run("xdotool search --onlyvisible --name '.' getwindowname %@ 2>&1");

    // 2. The address, then the key, typed into the sheet.
    // The fields' rows are the sheet's first two (24 in, 16 apart), the
    // fields right of the 90-point labels.
    run("xdotool windowfocus --sync " + sheet + " 2>/dev/null");
    click(sheet, 260, 40);
    run("xdotool type --delay 20 '" + url + "' 2>/dev/null");
    click(sheet, 240, 88);
    run("xdotool type --delay 20 '" + key + "' 2>/dev/null");
    std::string found;
    ASSERT_TRUE(test::eventually([&] {
        found = run("secret-tool search --all account streamKey 2>&1");
        return found.find("secret = " + key + "\n") != std::string::npos;
    })) << "the key did not reach the keyring: "
        << found;

    // The stream button: right of centre in the bottom row (24 in, 32 tall);
    // its title is looked for inside the plate, clear of its rounded edge.
    const Geometry geometry = windowGeometry(sheet);
    ASSERT_GT(geometry.height, 100);
    const int streamX = geometry.width / 2 + 4 + 66, streamY = geometry.height - 24 - 16;
    const QRect button(streamX - 60, streamY - 12, 120, 24);
    // Both fields filled: "Stream" turns opaque.
    std::optional<QImage> idle;
    QRect idleTitle;
    ASSERT_TRUE(test::eventually([&] {
        idle = test::windowShot(sheet, artifacts / "app-stream-sheet-idle.png");
        if (idle) idleTitle = titleBox(idle->copy(button));
        return idleTitle.height() > 7;
    })) << "no title on the stream button; see "
        << (artifacts / "app-stream-sheet-idle.png");

    // 3. Stream: live within 5 s (the title grew from "Stream" to "End
    // Stream"), and the server records the stream.
    click(sheet, streamX, streamY);
    // Wider than "Stream", and a line of text rather than the thin progress bar.
    const auto isEndStream = [&](const QRect& title) {
        return title.width() > idleTitle.width() * 14 / 10 && title.height() > 7;
    };
    std::optional<QImage> live;
    EXPECT_TRUE(test::eventually(
        [&] {
            live = test::windowShot(sheet, artifacts / "app-stream-sheet-live.png");
            return live && isEndStream(titleBox(live->copy(button)));
        },
        5s))
        << "not live within 5 s; see " << (artifacts / "app-stream-sheet-live.png");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(published) && fs::file_size(published) > 200'000; }, 60s))
        << "nginx recorded no stream at " << published;

    // 4. End Stream: the recording is complete.
    click(sheet, streamX, streamY);
    std::string probe;
    EXPECT_TRUE(test::eventually(
        [&] {
            probe = run("ffprobe -v error -show_entries stream=codec_name,width,height -of json '" +
                        published.string() + "' 2>&1");
            return probe.find("\"h264\"") != std::string::npos && probe.find("\"aac\"") != std::string::npos;
        },
        30s))
        << probe;
    const auto streams = nlohmann::json::parse(probe, nullptr, false);
    ASSERT_TRUE(streams.is_object()) << probe;
    for (const auto& stream : streams["streams"]) {
        if (stream.value("codec_name", "") != "h264") continue;
        EXPECT_EQ(stream.value("width", 0), 1920);
        EXPECT_EQ(stream.value("height", 0), 1080);
    }

    // 5. No line of the run's log names the key's stream.
    phone.stop();
    app->stop();
    for (const std::string& line : app->errorLines()) {
        EXPECT_EQ(line.find(url + "/" + key), std::string::npos) << line;
        EXPECT_EQ(line.find("live/" + key), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace sorven
