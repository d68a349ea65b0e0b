// The real application under the test X server with a simulated phone
// streaming green: the record button is clicked with xdotool, the running
// time shows at once, a second click five seconds later stops; the project
// file then holds a closed clip of about five seconds, the phone's movie is
// HEVC 1920x1080, and the strip shows the clip's green filmstrip. A click on
// the clip replays it. The band's widgets are found over the accessibility
// bus by name; screenshots check what they show. Screenshots of the screen
// (REC, LIVE, replay) are kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tests/tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string sh(const std::string& command) { return test::shellOutput(command); }
std::string quote(const std::string& text) { return "'" + text + "'"; }

bool greenPixel(QRgb p) { return qGreen(p) > 90 && qRed(p) < 60 && qBlue(p) < 60; }
bool lightPixel(QRgb p) { return qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) > 170; }
// The playhead's REC head, in the brand colour.
bool brandPixel(QRgb p) { return qBlue(p) > 200 && qRed(p) < 130 && qGreen(p) < 130; }

int count(const QImage& image, QRect area, bool (*test)(QRgb)) {
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixel(x, y));
    return n;
}

QRect bounds(const QImage& image, QRect area, bool (*test)(QRgb)) {
    QRect found;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y))) found |= QRect(x, y, 1, 1);
    return found;
}

// The band's widgets, by their accessible names.
const test::Accessible recordButton{"Record", "push button"};
const test::Accessible recordTime{"Record time", "label"};
const test::Accessible playhead{"Playhead"};
const test::Accessible clips{"Clips", "list"};
const test::Accessible firstClip{"Clip 1", "list item"};

class Window {
public:
    Window(std::string id, fs::path folder, const test::AccessibleApplication& widgets)
        : id_(std::move(id)), folder_(std::move(folder)), widgets_(widgets) {}
    // A screenshot of the whole screen, in the coordinates the widgets'
    // boxes are in, kept under `name`.
    QImage shot(const std::string& name) const {
        const auto image = test::windowShot("root", folder_ / (name + ".png"));
        return image ? *image : QImage();
    }
    // Clicks the widget once it shows.
    bool click(const test::Accessible& which) const {
        sh("xdotool windowfocus --sync " + id_ + " 2>/dev/null");
        return widgets_.click(which);
    }
    // Small enough that the band's growth stays on the test screen.
    void fitScreen() const { sh("xdotool windowsize --sync " + id_ + " 1024 560 2>/dev/null"); }

private:
    std::string id_;
    fs::path folder_;
    const test::AccessibleApplication& widgets_;
};

TEST(TimelineBandEndToEndTest, RecordFiveSecondsFromTheBandThenReplayTheClip) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    const auto& dir = home.dir;
    const auto environment = home.environment();
    const fs::path green = test::sharedClip(
        "-f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 900 -pix_fmt yuv420p -c:v libx265 -preset "
        "ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
        "hevc");
    ASSERT_FALSE(green.empty());

    // A microphone, so that Record starts without asking: a source node of
    // the test's PipeWire, which the application takes as its input.
    const std::string micName = "sorven-test-mic-" + std::to_string(::getpid());
    sh("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + micName +
       " media.class=Audio/Source/Virtual audio.position=[MONO] session.suspend-timeout-seconds=0 "
       "object.linger=true }' >/dev/null 2>&1");
    struct MicRemoval {
        std::string name;
        ~MicRemoval() {
            sh("for id in $(pw-cli ls Node | awk '/^[[:space:]]*id [0-9]+,/{gsub(\",\",\"\",$2); id=$2} "
               "/node.name = \"" +
               name + "\"/{print id}'); do pw-cli destroy $id; done >/dev/null 2>&1");
        }
    } micRemoval{micName};

    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    test::ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, widgets.environment(environment));
    const std::string id = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(id.empty()) << "the main window did not show";
    test::ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", green.string()},
        environment);
    const fs::path artifacts = fs::path(SORVEN_TIMELINEUI_ARTIFACTS);
    fs::create_directories(artifacts);
    const Window window(id, artifacts, widgets);
    window.fitScreen();

    // The phone's picture is live before anything is recorded.
    QImage shot;
    ASSERT_TRUE(test::eventually(
        [&] {
            shot = window.shot("band-before");
            return count(shot, shot.rect(), greenPixel) > 20000;
        },
        test::kHangDeadline))
        << "no green preview";

    // Record: the running time shows beside the button, and the playhead
    // takes its REC look (in the brand colour) over the growing clip.
    const auto recordClickedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.click(recordButton)) << "no Record button showed; showing:\n" << widgets.showingNames();
    QImage recording;
    std::optional<test::AccessibleWidget> time, head;
    const bool started = test::eventually(
        [&] {
            time = widgets.find(recordTime);
            head = widgets.find(playhead);
            if (!time || !head || head->description != "REC") return false;
            recording = window.shot("band-rec");
            return count(recording, time->box, lightPixel) > 20 && count(recording, head->box, brandPixel) > 30;
        },
        test::kHangDeadline);
    ASSERT_TRUE(started) << "no running time or REC head after Record (playhead "
                         << (head ? "\"" + head->description + "\"" : std::string("not showing")) << "); see "
                         << (artifacts / "band-rec.png") << "; showing:\n"
                         << widgets.showingNames();
    const auto startedAt = std::chrono::steady_clock::now();

    std::this_thread::sleep_until(startedAt + 5s);
    recording = window.shot("band-rec");
    ASSERT_TRUE(window.click(recordButton)) << "no Record button showed; showing:\n" << widgets.showingNames();

    // Which side stalled, for a run where the stop never lands: a click that
    // never arrived leaves the REC look, a stop that hangs the application
    // leaves no answer at all.
    const auto whereTheStopStalled = [&] {
        const auto head = widgets.find(playhead);
        window.shot("band-stop");
        return "the playhead is " + (head ? "\"" + head->description + "\"" : std::string("not showing")) + " (see " +
               (artifacts / "band-stop.png").string() + "); showing:\n" + widgets.showingNames();
    };

    // The project file holds one closed clip of about five seconds.
    fs::path project;
    double length = 0;
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto found = sh("find " + quote((dir / "data").string()) + " -name proj.data | head -1");
            if (found.empty()) return false;
            project = fs::path(found.substr(0, found.find('\n')));
            try {
                const auto json = nlohmann::json::parse(test::readFile(project));
                for (const auto& clip : json.at("clips")) {
                    if (!clip.contains("endTime") || clip["endTime"].is_null()) continue;
                    const auto time = [](const nlohmann::json& t) {
                        return t.is_number() ? t.get<double>()
                                             : t.at("value").get<double>() / t.at("timescale").get<double>();
                    };
                    length = time(clip["endTime"]) - time(clip["startTime"]);
                    return true;
                }
            } catch (const std::exception&) {
            }
            return false;
        },
        test::kHangDeadline))
        << "no closed clip in " << project << "; " << whereTheStopStalled();
    // A loaded machine takes its time over the clicks, the screenshots and
    // the save: the clip cannot be longer than the time from the Record click
    // to its closed clip in the project file, and is not much shorter than
    // the five seconds asked.
    const double ranFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordClickedAt).count();
    EXPECT_GE(length, 4.0);
    EXPECT_LE(length, ranFor) << "from the Record click to the closed clip: " << ranFor << " s";

    // The phone's movie is HEVC at 1920x1080.
    const auto movies = sh("ls " + quote((project.parent_path() / "Media").string()) + "/c*.mp4 2>/dev/null");
    ASSERT_FALSE(movies.empty());
    const auto probe =
        sh("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
           quote(movies.substr(0, movies.find('\n'))));
    EXPECT_NE(probe.find("hevc,1920,1080"), std::string::npos) << probe;

    // The strip shows the clip's green filmstrip in the clip's cell, with
    // the playhead back in its LIVE look.
    QImage live;
    std::optional<test::AccessibleWidget> cell, strip;
    const bool filmstrip = test::eventually(
        [&] {
            head = widgets.find(playhead);
            cell = widgets.find(firstClip);
            strip = widgets.find(clips);
            if (!head || head->description != "LIVE" || !cell || !strip) return false;
            live = window.shot("band-live");
            return bounds(live, cell->box, greenPixel).width() >= 8 && count(live, cell->box, greenPixel) > 200;
        },
        test::kHangDeadline);
    EXPECT_TRUE(filmstrip) << "no green filmstrip in the clip's cell; see " << (artifacts / "band-live.png")
                           << "; showing:\n"
                           << widgets.showingNames();

    // A click on the clip replays it: the playhead takes its plain look.
    if (filmstrip) {
        ASSERT_TRUE(window.click(firstClip)) << "the clip's cell went; showing:\n" << widgets.showingNames();
        // The heads' row along the top of the strip.
        const QRect heads(strip->box.x(), strip->box.y(), strip->box.width(), 22);
        QImage replay;
        EXPECT_TRUE(test::eventually(
            [&] {
                head = widgets.find(playhead);
                if (!head || !head->description.empty()) return false;
                replay = window.shot("band-replay");
                // No "LIVE" head is left: a plain marker only.
                return count(replay, heads, lightPixel) < count(live, heads, lightPixel) / 2;
            },
            test::kHangDeadline))
            << "the playhead did not take its plain look (it reads "
            << (head ? "\"" + head->description + "\"" : std::string("nothing")) << "); see "
            << (artifacts / "band-replay.png");
    }
    std::fprintf(stderr, "screenshots in %s\n", artifacts.c_str());
}

}  // namespace
}  // namespace sorven
