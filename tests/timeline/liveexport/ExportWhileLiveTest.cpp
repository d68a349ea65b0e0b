// A clip exported while the live path runs, as the application exports with
// a phone streaming and a window shared: sorven-live composes phone-sim's
// pictures (over loopback TCP) and a window of this test's own X server in
// the scenes of its project, and exports a clip of a saved project in the
// same process, through the compositing queue those scenes keep busy. The
// export ends with a playable movie while the scenes go on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "../../live/screen/X11TestWindow.h"
#include "../exporter/ExportTestSupport.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/OverlayText.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::ToolProcess;
using namespace std::chrono_literals;

// How long a step may take before the test calls it a hang: the export of
// two seconds takes seconds, on a loaded machine minutes.
constexpr auto hangDeadline = 10min;

// A scene of that base layer under a text layer.
std::shared_ptr<Scene> liveExportScene(const std::string& title, Scene::Layer layer) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(std::move(layer));
    OverlayText::Content content;
    content.text = title;
    content.fontName = "DejaVuSans-Bold";
    content.fontSize = 72;
    content.textColor = 0xffffff;
    content.position = Quad{{-0.95, 0.7}, {-0.55, 0.7}, {-0.95, 0.95}, {-0.55, 0.95}};
    scene->setOverlays({std::make_shared<OverlayText>(makeUuidBytes(), content)});
    return scene;
}

TEST(ExportWhileLive, AClipExportsToAPlayableMovieWhileAPhoneStreamsAndAWindowIsShared) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11") != nullptr, "Xvfb (SORVEN_TEST_X11)");
    SORVEN_REQUIRE_EXPORT_GPU();
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);

    // The shared window, on this test's own X server.
    test::X11TestWindow window("Shared window", 640, 360, 0x2060d0);
    ASSERT_TRUE(window.isValid());

    // The phone's stream: a moving 1080p pattern, played in a loop.
    const auto phoneStream = test::sharedClip(
        "-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 60 -pix_fmt yuv420p -c:v libx265 -preset ultrafast "
        "-x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
        "hevc");
    ASSERT_FALSE(phoneStream.empty()) << "ffmpeg could not make the phone's stream";

    // The saved project: a clip of two seconds recorded from the phone.
    auto recorded = test::cameraScene(test::phone("phone-1"));
    test::ProjectFolder project({recorded});
    test::makeRecording(project.media() / "c1.mp4", 3.0, true, "1920x1080");
    project.timeline->setClips({test::recordedClip(*recorded, 0, 2, "c1.mp4")});
    ASSERT_FALSE(ProjectFileWriter::save(*project.timeline));

    // The live project, as a scenes strip holds it: the phone in several
    // scenes and the window in another, each under a text layer. Every
    // scene's compositor composes each of its pictures on the compositing
    // queue, which they keep busy.
    const auto phone = NetworkDevice::make("phone-1", "Phone", nullptr);
    json scenes = json::array();
    for (int n = 1; n <= 6; ++n)
        scenes.push_back(
            liveExportScene("Phone " + std::to_string(n),
                            Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::networkCamera(phone))))
                ->toJson());
    scenes.push_back(
        liveExportScene("Window",
                        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::window(
                            window.id(), "Shared window", "screentest", Rect::make(10, 10, 640, 360)))))
            ->toJson());
    const auto liveProject = dir / "live.json";
    std::ofstream(liveProject) << scenes.dump();

    const auto movie = dir / "clip.mp4";
    const std::string serviceType = "_lex" + std::to_string(::getpid() % 100000) + "._tcp";
    const ToolProcess::Environment environment = {{"XDG_RUNTIME_DIR", dir.path().string()},
                                                  {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                  {"XDG_DATA_HOME", (dir / "data").string()}};
    ToolProcess live(
        (test::binaryDirectory() / "sorven-live").string(),
        {"--project", liveProject.string(), "--seconds", "3600", "--port", "0", "--no-usb", "--service-type",
         serviceType, "--export", project.timeline->filePathURL()->string(), movie.string(), "--clip", "0"},
        environment);
    const auto listening = live.waitForEvent("listening", hangDeadline);
    ASSERT_TRUE(listening) << "sorven-live did not listen";
    ToolProcess phoneSim(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "phone-1", "--connect", "127.0.0.1:" + std::to_string((*listening)["port"].get<int>()),
         "--hevc", phoneStream.string(), "--service-type", serviceType},
        environment);
    ASSERT_TRUE(phoneSim.running());

    // The export starts once the program has pictures: the phone's scenes
    // and the window's are being composed by then.
    const auto started = live.waitForEvent("exportStarted", hangDeadline);
    ASSERT_TRUE(started) << "the live path never had program pictures";
    const auto exported = live.waitForEvent("export", hangDeadline);
    ASSERT_TRUE(exported) << "the export never ended while the live path ran";
    std::cout << "export: " << exported->dump() << "\n";
    ASSERT_TRUE(exported->value("ok", false)) << exported->dump();
    EXPECT_EQ(exported->value("path", ""), movie.string());

    // The movie plays: H.264 1080p and AAC, two seconds.
    const auto probed = test::exportProbe(movie);
    ASSERT_TRUE(probed) << "ffprobe cannot read the movie";
    test::expectExportedClipShape(*probed);
    EXPECT_NEAR(test::exportNumber(probed->at("format"), "duration"), 2.0, 0.1);
    const auto decoded = test::exportRun("ffmpeg -nostdin -v error -i " + test::quoted(movie) + " -f null - 2>&1");
    EXPECT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_TRUE(decoded.output.empty()) << decoded.output;

    // Meanwhile the scenes went on: the phone's, the window's and the program.
    // The count of each second is printed after it: a fast export is over
    // before the first count of its time comes, so the test waits for the
    // count of the second after the export's end.
    const auto from = (*started).value("t", 0L), to = (*exported).value("t", 0L);
    EXPECT_TRUE(test::eventually(
        [&] {
            for (const auto& e : live.events("pictures"))
                if (e.value("t", 0L) > to) return true;
            return false;
        },
        hangDeadline))
        << "no count of pictures came after the export";
    int phonePictures = 0, windowPictures = 0, programPictures = 0;
    for (const auto& e : live.events("pictures")) {
        if (e.value("t", 0L) < from || e.value("t", 0L) > to + 1000) continue;
        phonePictures += e["scenes"].value("Phone 1", 0);
        windowPictures += e["scenes"].value("Window", 0);
        programPictures += e.value("program", 0);
    }
    std::cout << "while exporting: " << phonePictures << " phone scene, " << windowPictures << " window scene, "
              << programPictures << " program pictures\n";
    EXPECT_GT(phonePictures, 0);
    EXPECT_GT(windowPictures, 0);
    EXPECT_GT(programPictures, 0);
}

}  // namespace
}  // namespace sorven
