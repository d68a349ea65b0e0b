// The real application under the test X server, driven by key presses as
// a user drives it: a project of three scenes (a phone streaming green, a
// red picture, a blue picture). A digit picks the scene the preview shows
// and that stays current after quitting; the blur shortcut on the phone
// scene shows its notice and reaches the phone; Escape closes one panel
// a press; the blur button's tooltip is read whole at the window's edge;
// the snapshot button leaves the preview's picture in the library.
// The preview and the snapshot button are found over AT-SPI by their
// accessible names; the screen's pixels say what the preview shows.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <regex>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/main/presenter/MainPresenter.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/model/shared/SelectFilterDelegate.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::countIn;
using test::isGreen;

// Until the presenter answers the filter drawer's delegate, Escape on that
// drawer is taken without closing it.
constexpr bool presenterClosesFilterDrawer = std::is_base_of_v<SelectFilterDelegate, mainscreen::MainPresenter>;

std::string run(const std::string& command) { return test::shellOutput(command); }

bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }

// A full-frame picture layer of one colour, its file in the package's media folder.
std::shared_ptr<Scene> pictureScene(const fs::path& package, const std::string& title, Qt::GlobalColor colour) {
    const std::string file = title + ".png";
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(colour);
    fs::create_directories(package / "Media");
    EXPECT_TRUE(picture.save(QString::fromStdString((package / "Media" / file).string())));
    auto layer = std::make_shared<OverlayImage>();
    layer->update([&](OverlayImage::Content& content) {
        content.imageName = file;
        content.position = Quad({-1, -1}, {1, -1}, {-1, 1}, {1, 1});
    });
    auto scene = Scene::make(title);
    scene->setOverlays({layer});
    return scene;
}

class MainWindowKeysEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    }

    // The phone scene first and current, then the red and the blue picture.
    fs::path makePackage() const {
        const fs::path package = test::newProjectPackage(home.dir / "packs", "keys");
        auto phone = Scene::make("Phone");
        phone->setBlurred(false);
        phone->setBaseLayer(Scene::Layer::camera(
            std::make_shared<OverlayCamera>(Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr)))));
        auto project = json::parse(std::ifstream(package / "proj.data"));
        project["scenes"] = json::array({phone->toJson(), pictureScene(package, "Red", Qt::red)->toJson(),
                                         pictureScene(package, "Blue", Qt::blue)->toJson()});
        project["currentSceneIndex"] = 0;
        std::ofstream(package / "proj.data") << project.dump();
        return package;
    }

    std::unique_ptr<test::ToolProcess> start(const fs::path& package) const {
        return std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                   std::vector<std::string>{package.string()},
                                                   widgets.environment(home.environment()));
    }

    // The preview shows a picture of that colour over most of the program
    // picture; the screen is kept in `name`.
    bool previewShows(const std::string& name, bool (*colour)(QRgb)) const {
        const auto preview = widgets.find({"Preview"});
        if (!preview) return false;
        const fs::path png = fs::path(SORVEN_MAINWINDOW_ARTIFACTS) / name;
        fs::create_directories(png.parent_path());
        const auto image = test::screenShot(png, preview->box);
        if (!image) return false;
        const QRect picture = test::programPictureIn(image->rect());
        return countIn(*image, picture, colour) > picture.width() * picture.height() / 2;
    }

    static std::size_t linesWith(const test::ToolProcess& app, const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : app.errorLines()) n += line.find(text) != std::string::npos;
        return n;
    }

    // Waits until `text` has been logged `count` times.
    static bool logged(const test::ToolProcess& app, const std::string& text, std::size_t count = 1) {
        return test::eventually([&] { return linesWith(app, text) >= count; }, test::kHangDeadline);
    }

    // The application's last lines of standard error, for a failure's message.
    static std::string tail(const test::ToolProcess& app) {
        const auto lines = app.errorLines();
        std::string text;
        for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
        return "\nthe application said:\n" + text;
    }

    // Through the X server's input, to the focused window: modifiers sent
    // to a window directly do not reach the keyboard state Qt reads.
    void key(const std::string& window, const std::string& keys) const {
        run("xdotool windowfocus --sync " + window + " key " + keys + " 2>/dev/null");
    }

    // A returning user who has seen the phone and turned the library's
    // notice off (it would cover the canvas's notices); the vision
    // capability is set, so no system-requirements notice takes the
    // window's focus.
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"cameraHistory", {"PHONE-1"}},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    test::AccessibleApplication widgets;
};

TEST_F(MainWindowKeysEndToEndTest, KeysPickScenesBlurTheCameraCloseOnePanelAPressAndTheSnapshotKeepsThePicture) {
    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());
    const fs::path package = makePackage();
    auto process = start(package);
    const test::ToolProcess& app = *process;
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    auto phoneProcess = home.startPhone(clip);
    const test::ToolProcess& phone = *phoneProcess;

    ASSERT_TRUE(widgets.waitUntilShowing({"Preview"})) << "no preview showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(test::eventually([&] { return previewShows("keys-1-phone.png", isGreen); }, test::kHangDeadline))
        << "the phone's picture did not reach the preview";

    // Plain keys act once a view of the main window has the focus, which
    // comes some time after the window is given it (there is no window
    // manager): the digit is pressed until the preview follows.
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");
    EXPECT_TRUE(test::eventually(
        [&] {
            key(window, "2");
            return previewShows("keys-2-red.png", isRed);
        },
        test::kHangDeadline))
        << "\"2\" did not show the second scene";
    key(window, "1");
    ASSERT_TRUE(test::eventually([&] { return previewShows("keys-3-phone-again.png", isGreen); }, test::kHangDeadline))
        << "\"1\" did not bring the phone scene back";

    // Blur on the phone scene: the notice, and the switch at the phone. The
    // notice lives two seconds, too short to be sure of catching it on a
    // busy machine's screen, so its showing is read from the application's
    // log; its place on the canvas is the main view's test.
    const std::size_t before = phone.lineCount();
    key(window, "ctrl+shift+b");
    EXPECT_TRUE(logged(app, "Toast: Blur on")) << tail(app);
    EXPECT_TRUE(phone.waitFor(
        [](const json& e) {
            return e.value("event", "") == "received" &&
                   e["message"].value("kind", "") == "clientVideoPipelineSettings" &&
                   e["message"].value("enableCinematicBlur", false);
        },
        test::kHangDeadline, before))
        << "the phone was not told to blur";

    // Two panels: each Escape closes the one in front. A later shortcut's
    // notice marks that everything of the press before it has happened.
    key(window, "ctrl+shift+c");
    ASSERT_TRUE(logged(app, "Canvas panel opened: viewOverlayCamera"));
    key(window, "ctrl+shift+f");
    ASSERT_TRUE(logged(app, "Canvas panel opened: viewSelectFilter"));
    key(window, "Escape");
    key(window, "ctrl+shift+b");
    ASSERT_TRUE(logged(app, "Toast: Blur off"));
    EXPECT_EQ(linesWith(app, "Canvas panel closed: viewOverlayCamera"), 1u);
    EXPECT_EQ(linesWith(app, "Canvas panel closed: viewSelectFilter"), 0u) << "one Escape closed both panels";
    key(window, "Escape");
    key(window, "ctrl+shift+b");
    ASSERT_TRUE(logged(app, "Toast: Blur on", 2));
    EXPECT_EQ(linesWith(app, "Canvas panel closed: viewSelectFilter"), presenterClosesFilterDrawer ? 1u : 0u);
    EXPECT_EQ(linesWith(app, "Canvas panel closed: viewOverlayCamera"), 1u);

    // The snapshot button of the red scene, shown while the pointer is on
    // the canvas.
    key(window, "2");
    ASSERT_TRUE(test::eventually([&] { return previewShows("keys-5-red-again.png", isRed); }, test::kHangDeadline))
        << "\"2\" did not bring the red scene back";
    const fs::path library = home.dir / "data" / "co.sorven.library";
    const std::regex snapshotName(R"(Sorven \d{4}-\d\d-\d\d \d\d-\d\d-\d\d.*\.png)");
    fs::path snapshot;
    const auto findSnapshot = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library, error))
            if (std::regex_match(entry.path().filename().string(), snapshotName)) snapshot = entry.path();
        return !snapshot.empty();
    };
    const auto preview = widgets.find({"Preview"});
    ASSERT_TRUE(preview) << "no preview showed; showing:\n" << widgets.showingNames();

    // The blur button's tooltip, beside the canvas's left edge, is read
    // whole inside the window.
    const std::string title = run("xdotool getwindowname " + window + " 2>/dev/null");
    const auto frame = widgets.find({title.substr(0, title.find('\n')), "frame"});
    ASSERT_TRUE(frame) << "no main window frame; showing:\n" << widgets.showingNames();
    const auto blur = widgets.hoverUntilShowing(preview->centre(), {"Cinematic Blur", "push button"});
    ASSERT_TRUE(blur) << "the canvas's buttons never showed; showing:\n" << widgets.showingNames();
    const auto tooltip = widgets.hoverUntilShowing(blur->centre(), {"Cinematic Blur", "label", 0, true});
    ASSERT_TRUE(tooltip) << "no tooltip over the blur button; showing:\n" << widgets.showingNames();
    test::screenShot(fs::path(SORVEN_MAINWINDOW_ARTIFACTS) / "keys-6-blur-tooltip.png");
    EXPECT_TRUE(frame->box.contains(tooltip->box))
        << "the tooltip's title at " << tooltip->box.x() << "," << tooltip->box.y() << " " << tooltip->box.width()
        << "x" << tooltip->box.height() << " leaves the window";
    EXPECT_LT(tooltip->box.bottom(), blur->box.top()) << "the tooltip is not above its button";

    // A click that reached a button still fading in is lost: the button is
    // clicked again until the application says the snapshot was saved.
    const auto saved = [&] { return linesWith(app, "Toast: Snapshot saved") > 0; };
    EXPECT_TRUE(test::eventually(
        [&] {
            const auto button = widgets.hoverUntilShowing(preview->centre(), {"Snapshot", "push button"});
            if (!button) return false;
            test::AccessibleApplication::clickAt(button->centre());
            return test::eventually(saved, 10s);
        },
        test::kHangDeadline))
        << "the snapshot button never showed or was never taken; showing:\n"
        << widgets.showingNames() << tail(app);
    EXPECT_TRUE(test::eventually(findSnapshot, test::kHangDeadline)) << "no snapshot in " << library;
    if (!snapshot.empty()) {
        const QImage saved = QImage(QString::fromStdString(snapshot.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(saved.isNull()) << snapshot;
        const QRect middle(saved.width() / 4, saved.height() / 4, saved.width() / 2, saved.height() / 2);
        EXPECT_GT(countIn(saved, middle, isRed), middle.width() * middle.height() * 9 / 10)
            << "the snapshot is not the preview's picture: " << snapshot;
    }

    // Quitting keeps the scene the digit picked.
    key(window, "ctrl+q");
    ASSERT_EQ(process->waitForExit(test::kHangDeadline), 0);
    auto loaded = Timeline::load(package, ProjectContext::standalone());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(loaded));
    const auto timeline = std::get<std::shared_ptr<Timeline>>(loaded);
    ASSERT_TRUE(timeline->currentScene());
    EXPECT_EQ(timeline->currentScene()->title(), "Red");
    EXPECT_EQ(json::parse(std::ifstream(package / "proj.data")).value("currentSceneIndex", -1), 1);
}

}  // namespace
}  // namespace sorven
