// The real application under the test X server with a simulated phone
// streaming green: the record button is clicked with xdotool, the running
// time shows at once, a second click five seconds later stops; the project
// file then holds a closed clip of about five seconds, the phone's movie is
// HEVC 1920x1080, and the strip shows the clip's green filmstrip. A click on
// the clip replays it. Screenshots of the band (REC, LIVE, replay) are kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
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

class Window {
public:
    Window(std::string id, fs::path folder) : id_(std::move(id)), folder_(std::move(folder)) {}
    // A screenshot of the whole window, kept under `name`.
    QImage shot(const std::string& name) const {
        const auto png = folder_ / (name + ".png");
        if (std::system(("import -window " + id_ + " " + quote(png.string()) + " 2>/dev/null").c_str()) != 0) return {};
        return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    }
    void click(int x, int y) const {
        sh("xdotool windowfocus --sync " + id_ + " mousemove --window " + id_ + " " + std::to_string(x) + " " +
           std::to_string(y) + " click 1 2>/dev/null");
    }
    // The band's controls row is the window's last 40 points; the record
    // button opens the record band at its right end, `bandWidth` wide.
    void clickRecord(int bandWidth) const {
        const auto geometry = sh("xdotool getwindowgeometry --shell " + id_ + " 2>/dev/null");
        const auto value = [&](const std::string& key) {
            const auto at = geometry.find(key + "=");
            return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
        };
        click(value("WIDTH") - 8 - bandWidth + 12, value("HEIGHT") - 20);
    }
    // Small enough that the band's growth stays on the test screen.
    void fitScreen() const { sh("xdotool windowsize --sync " + id_ + " 1024 560 2>/dev/null"); }

private:
    std::string id_;
    fs::path folder_;
};

TEST(TimelineBandEndToEndTest, RecordFiveSecondsFromTheBandThenReplayTheClip) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    const auto& dir = home.dir;
    const auto environment = home.environment();
    const fs::path green = dir / "green.hevc";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v "
                           "900 -pix_fmt yuv420p -c:v libx265 -preset ultrafast "
                           "-x265-params keyint=30:bframes=0:open-gop=0:log-level=error " +
                           quote(green.string()))
                              .c_str()),
              0);

    // A microphone, so that Record starts without asking: a source node of
    // the test's PipeWire, which the application takes as its input.
    const std::string micName = "sorven-test-mic-" + std::to_string(::getpid());
    sh("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + micName +
       " media.class=Audio/Source/Virtual audio.position=[MONO] object.linger=true }' >/dev/null 2>&1");
    struct MicRemoval {
        std::string name;
        ~MicRemoval() {
            sh("for id in $(pw-cli ls Node | awk '/^[[:space:]]*id [0-9]+,/{gsub(\",\",\"\",$2); id=$2} "
               "/node.name = \"" +
               name + "\"/{print id}'); do pw-cli destroy $id; done >/dev/null 2>&1");
        }
    } micRemoval{micName};

    test::ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, environment);
    std::string id;
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto ids = sh("xdotool search --name '^Sorven — ' 2>/dev/null");
            id = ids.substr(0, ids.find('\n'));
            return !id.empty();
        },
        60s));
    test::ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", green.string()},
        environment);
    const fs::path artifacts = fs::path(SORVEN_TIMELINEUI_ARTIFACTS);
    fs::create_directories(artifacts);
    const Window window(id, artifacts);
    window.fitScreen();

    // The phone's picture is live before anything is recorded.
    QImage shot;
    ASSERT_TRUE(test::eventually(
        [&] {
            shot = window.shot("band-before");
            return count(shot, shot.rect(), greenPixel) > 20000;
        },
        90s))
        << "no green preview";

    // Record: the running time shows at once, beside the button, and the
    // playhead takes its REC look over the growing clip.
    const auto recordClickedAt = std::chrono::steady_clock::now();
    window.clickRecord(24);
    QImage recording;
    const bool started = test::eventually(
        [&] {
            recording = window.shot("band-rec");
            const QRect time(recording.width() - 70, recording.height() - 32, 38, 24);
            const QRect strip(0, recording.height() - 116, recording.width(), 76);
            return count(recording, time, lightPixel) > 20 && count(recording, strip, brandPixel) > 30;
        },
        20s);
    ASSERT_TRUE(started) << "no running time after Record; see " << (artifacts / "band-rec.png");
    const auto startedAt = std::chrono::steady_clock::now();

    std::this_thread::sleep_until(startedAt + 5s);
    recording = window.shot("band-rec");
    window.clickRecord(82);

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
        30s))
        << "no closed clip in " << project;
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

    // The strip shows the clip's green filmstrip at the live edge.
    QImage live;
    QRect cell;
    const bool filmstrip = test::eventually(
        [&] {
            live = window.shot("band-live");
            const QRect strip(0, live.height() - 116, live.width(), 76);
            cell = bounds(live, strip, greenPixel);
            return cell.width() >= 8 && count(live, strip, greenPixel) > 200;
        },
        60s);
    EXPECT_TRUE(filmstrip) << "no green filmstrip; see " << (artifacts / "band-live.png");

    // A click on the clip replays it: the playhead takes its plain look.
    if (filmstrip) {
        window.click(cell.center().x(), cell.center().y());
        QImage replay;
        EXPECT_TRUE(test::eventually(
            [&] {
                replay = window.shot("band-replay");
                const QRect head(0, replay.height() - 116, replay.width(), 22);
                // No "LIVE" head is left: a plain marker only.
                return count(replay, head, lightPixel) < count(live, head, lightPixel) / 2;
            },
            20s))
            << "see " << (artifacts / "band-replay.png");
    }
    std::fprintf(stderr, "screenshots in %s\n", artifacts.c_str());
}

}  // namespace
}  // namespace sorven
