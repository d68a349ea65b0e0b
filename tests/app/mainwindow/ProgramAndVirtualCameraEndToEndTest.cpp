// The real application under the test X server with the camera host and a
// camera client (GStreamer's pipewiresrc) on the test run's PipeWire: a
// window shared as a scene's screen layer shows on the canvas and in the
// virtual camera, and a phone killed while it streams leaves the camera's
// client the placeholder, never plain black.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/Scene.h"
#include "live/screen/X11TestWindow.h"
#include "plugins/camera/host/CameraClient.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The shared window's colour, (200, 40, 150), as the canvas and the client show it.
constexpr std::uint32_t sharedColour = 0xc82896;
bool isShared(QRgb p) { return qRed(p) > 160 && qGreen(p) < 80 && qBlue(p) > 110 && qBlue(p) < 190; }
bool isSharedRgb(const std::array<int, 3>& c) { return c[0] > 160 && c[1] < 80 && c[2] > 110 && c[2] < 190; }
bool isPlainBlack(const std::array<int, 3>& c) { return c[0] + c[1] + c[2] < 12; }

class ProgramAndVirtualCamera : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        // A host that an earlier test stopped leaves PipeWire's list a
        // moment after it has gone.
        ASSERT_TRUE(test::eventually(
            [] { return test::shellOutput("pw-cli ls Node 2>/dev/null").find("sorven-camera") == std::string::npos; },
            test::kHangDeadline))
            << "another camera host runs; this test needs its own";
        fs::create_directories(artifacts);
    }

    std::unique_ptr<test::ToolProcess> startHost(const fs::path& program) const {
        auto host =
            std::make_unique<test::ToolProcess>(program.string(), std::vector<std::string>{}, home.environment());
        EXPECT_TRUE(host->waitForEvent("ready", test::kHangDeadline)) << "the camera host did not publish its node";
        return host;
    }

    // The last of a few pictures a client takes; a null image when it took none.
    QImage cameraPicture() const {
        const fs::path folder = home.dir / "camera";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const int pictures = 10;
        auto command = camera::test::client(pictures, {"videoconvert", "!", "pngenc", "!", "multifilesink",
                                                       "location=" + (folder / "picture-%d.png").string()});
        // Bounded: a host that never gets a picture keeps its client waiting.
        command.insert(command.begin(), {"timeout", "60"});
        if (camera::test::run(command) != 0) return {};
        return QImage(QString::fromStdString((folder / ("picture-" + std::to_string(pictures - 1) + ".png")).string()));
    }

    // The colour of the centre of the client's picture; nothing when it took none.
    std::optional<std::array<int, 3>> cameraCentre() const {
        const QImage image = cameraPicture();
        if (image.isNull()) return std::nullopt;
        const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
        return std::array<int, 3>{qRed(p), qGreen(p), qBlue(p)};
    }

    // A scene whose base layer is the shared window, as the application opens it.
    fs::path sharedWindowProject(const test::X11TestWindow& window) const {
        const fs::path package = test::newProjectPackage(home.dir / "packs", "shared");
        auto scene = Scene::make("Shared window");
        scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::window(
            window.id(), "Shared", "screentest", Rect::make(600, 300, 640, 360)))));
        auto project = json::parse(std::ifstream(package / "proj.data"));
        project["scenes"] = json::array({scene->toJson()});
        project["currentSceneIndex"] = 0;
        std::ofstream(package / "proj.data") << project.dump();
        return package;
    }

    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    const fs::path artifacts = fs::path(SORVEN_MAINWINDOW_ARTIFACTS);
};

TEST_F(ProgramAndVirtualCamera, AWindowSharedAsTheScreenLayerShowsOnTheCanvasAndInTheCamera) {
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    // Smaller than the program picture, so that it is scaled into it.
    test::X11TestWindow window("Shared", 640, 360, sharedColour, 600, 300);
    ASSERT_TRUE(window.isValid());
    const fs::path package = sharedWindowProject(window);

    auto host = startHost(test::binaryDirectory() / "sorven-camera-host");
    auto app = home.start({package.string()}, widgets.environment());
    const std::string main = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(main.empty()) << "the main window did not show";

    // Only the program picture inside the named preview is looked at: the
    // shared window itself, or another test's window, may show elsewhere on
    // the same screen in the same colour.
    const fs::path png = artifacts / "program-shared-window.png";
    QRect picture, shared;
    const bool shows = test::eventually(
        [&] {
            const auto preview = widgets.find({"Preview"});
            if (!preview) return false;
            const auto shot = test::screenShot(png, preview->box);
            if (!shot) return false;
            picture = test::programPictureIn(shot->rect());
            shared = test::boundsOf(shot->copy(picture), isShared);
            return shared.width() > picture.width() * 9 / 10;
        },
        test::kHangDeadline);
    std::fprintf(stderr, "screenshot %s\n", png.c_str());
    ASSERT_TRUE(shows) << "the preview's program picture never filled with the shared window (last " << shared.width()
                       << "x" << shared.height() << " in " << picture.width() << "x" << picture.height() << "); see "
                       << png;
    // The window's 16:9 picture fills the 16:9 program picture.
    EXPECT_NEAR(double(shared.width()) / shared.height(), 16.0 / 9.0, 0.08);
    // The window was there all along: before the desktop's first reading,
    // nothing calls it missing.
    for (const auto& line : app->errorLines())
        EXPECT_EQ(line.find("Window Shared is not available"), std::string::npos) << line;

    std::optional<std::array<int, 3>> centre;
    EXPECT_TRUE(test::eventually(
        [&] {
            centre = cameraCentre();
            return centre && isSharedRgb(*centre);
        },
        test::kHangDeadline))
        << "the camera's client never got the shared window; last centre "
        << (centre
                ? std::to_string((*centre)[0]) + "," + std::to_string((*centre)[1]) + "," + std::to_string((*centre)[2])
                : std::string("none"));
}

// The badge's white strokes in the lower right sixth of a picture over the
// shared window's colour.
int badgeStrokes(const QImage& picture) {
    const QRect corner(picture.width() * 5 / 6, picture.height() * 5 / 6, picture.width() / 6, picture.height() / 6);
    return test::countIn(picture, corner, test::isLight);
}

TEST_F(ProgramAndVirtualCamera, ViewWatermarkTakesTheBadgeOffTheCamerasPicture) {
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    test::X11TestWindow window("Shared", 640, 360, sharedColour, 600, 300);
    ASSERT_TRUE(window.isValid());
    auto host = startHost(test::binaryDirectory() / "sorven-camera-host");
    auto app = home.start({sharedWindowProject(window).string()}, widgets.environment());
    const std::string main = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(main.empty()) << "the main window did not show";

    QImage picture;
    ASSERT_TRUE(test::eventually(
        [&] {
            picture = cameraPicture();
            return !picture.isNull() && isShared(picture.pixel(picture.width() / 2, picture.height() / 2)) &&
                   badgeStrokes(picture) > 20;
        },
        120s))
        << "the camera's client never got the shared window with its badge";
    picture.save(QString::fromStdString((artifacts / "watermark-camera-on.png").string()));

    // View › Watermark, from the keyboard as a user reaches it: each key
    // once the menu shows what the one before did.
    const auto failed = widgets.chooseFirstMenuItem(main, "alt+v", "Watermark");
    ASSERT_FALSE(failed) << "View › Watermark: " << *failed;
    ASSERT_TRUE(test::eventually(
        [&] {
            for (const auto& line : app->errorLines())
                if (line.find("Toast: Watermark off") != std::string::npos) return true;
            return false;
        },
        60s))
        << "View › Watermark said nothing";
    EXPECT_TRUE(test::eventually(
        [&] {
            picture = cameraPicture();
            return !picture.isNull() && isShared(picture.pixel(picture.width() / 2, picture.height() / 2)) &&
                   badgeStrokes(picture) == 0;
        },
        120s))
        << "the camera's picture kept its badge; light pixels in its corner: " << badgeStrokes(picture);
    picture.save(QString::fromStdString((artifacts / "watermark-camera-off.png").string()));
}

TEST_F(ProgramAndVirtualCamera, APhoneKilledWhileStreamingLeavesTheInstalledCameraThePlaceholderNotBlack) {
    // The camera host as a user has it: installed, its plug-in in lib/sorven.
    const fs::path prefix = home.dir / "prefix";
    const auto install = "cmake --install " + quoted(SORVEN_BUILD_DIR) + " --prefix " + quoted(prefix.string()) + " >" +
                         quoted((home.dir / "install.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << test::readFile(home.dir / "install.log");
    auto host = startHost(prefix / "bin" / "sorven-camera-host");

    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());
    auto app = home.start();
    ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << "the main window did not show";
    auto phone = home.startPhone(clip);

    // One client through the whole story, writing each picture's corner.
    const fs::path corners = home.dir / "corners.rgbx";
    test::ToolProcess client("/usr/bin/env", camera::test::client(100000, camera::test::cornerTail(corners)));
    std::streamoff seen = 0;
    std::optional<std::array<int, 3>> corner;
    ASSERT_TRUE(test::eventually(
        [&] {
            corner = camera::test::newestCorner(corners, seen);
            return corner && camera::test::isGreen(*corner);
        },
        test::kHangDeadline))
        << "the camera's client never got the phone's picture";

    ::kill(phone->pid(), SIGKILL);
    // After the last green picture: what the client gets while the phone
    // is gone, until it has had a good second of it.
    std::vector<std::array<int, 3>> after;
    int afterGreen = 0;
    EXPECT_TRUE(test::eventually(
        [&] {
            corner = camera::test::newestCorner(corners, seen);
            if (!corner) return false;
            if (camera::test::isGreen(*corner)) {
                after.clear();
                afterGreen = 0;
                return false;
            }
            after.push_back(*corner);
            return ++afterGreen >= 30;
        },
        test::kHangDeadline))
        << "the client's pictures stopped or stayed green";
    for (const auto& c : after)
        EXPECT_FALSE(isPlainBlack(c)) << "plain black at the client: " << c[0] << "," << c[1] << "," << c[2];
}

}  // namespace
}  // namespace sorven
