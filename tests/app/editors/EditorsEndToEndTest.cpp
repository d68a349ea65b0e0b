// The editors and the screen-share drawer in the running application under
// the test X server, with a simulated phone streaming blue: a red picture
// added through the image editor's file dialog is copied into the project
// and covers the frame, the compositor draws it where the editor put it
// (upwards is upwards), a black text layer shows dark on the preview, and a
// test window picked in the drawer becomes the scene's screen, is followed
// when it is re-created under the same title, and the scene's tile says
// whether it is there; a window closed and opened again under the same id
// is captured again by itself and on every pick; and a PDF made to exhaust
// its renderer is refused with a dialog while the application goes on.
// The widgets are found over AT-SPI by their accessible names; the screen's
// pixels say what they show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "TestPictures.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/CanvasPanels.h"
#include "app/support/XWindowSession.h"
#include "live/screen/X11TestWindow.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::countIn;

std::string run(const std::string& command) { return test::shellOutput(command); }
std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool isBlue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 60 && qGreen(p) < 60; }
bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isDark(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }
bool isYellow(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60; }
bool isMagenta(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) > 200; }

fs::path artifacts() {
    fs::path path = SORVEN_EDITORS_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

class EditorsEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    }

    test::ToolProcess::Environment environment() const { return home.environment(); }

    // The whole screen, in the coordinates the accessibility bus gives
    // boxes in, kept in the artifacts as `name`.
    static QImage shot(const std::string& name) { return test::screenShot(artifacts() / name).value_or(QImage()); }

    // The canvas toolbar's button of that name ("Screen", "Image", "Text")
    // until `panel` opens.
    void openPanel(const std::string& button, const std::string& panel) const {
        run("xdotool windowfocus --sync " + window + " 2>/dev/null");
        ASSERT_TRUE(test::openCanvasPanel(widgets, *app, picture.center(), button, panel))
            << "\"" << button << "\" did not open " << panel << "; showing:\n"
            << widgets.showingNames();
    }

    // The editor's Done button, once it shows.
    void done() const {
        ASSERT_TRUE(widgets.click({"Done", "push button"})) << "no Done button; showing:\n" << widgets.showingNames();
    }

    // The newest saved project of the library and its current scene.
    json savedScene() const {
        fs::path newest;
        auto when = fs::file_time_type::min();
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "data", error))
            if (entry.path().filename() == "proj.data" && entry.last_write_time() >= when)
                newest = entry.path(), when = entry.last_write_time();
        if (newest.empty()) return {};
        try {
            const json project = json::parse(std::ifstream(newest));
            return project["scenes"][project.value("currentSceneIndex", 0)];
        } catch (const std::exception&) {
            return {};
        }
    }
    fs::path projectFolder() const {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "data", error))
            if (entry.path().filename() == "proj.data") return entry.path().parent_path();
        return {};
    }
    static std::optional<json> layerOfType(const json& scene, const std::string& type) {
        if (!scene.is_object() || !scene.contains("overlays")) return std::nullopt;
        for (const auto& overlay : scene["overlays"])
            if (overlay.value("type", "") == type) return overlay;
        return std::nullopt;
    }

    // Composes the scene over a blue picture with the application's compositor.
    QImage compose(const json& scene, const std::string& name) const {
        const fs::path sceneFile = dir / "scene.json", input = dir / "blue.png", out = artifacts() / name;
        std::ofstream(sceneFile) << scene.dump();
        const std::uint32_t blue = 0x0000FF;
        editors::test::writePng(input, 640, 360, &blue);
        const auto command = (test::binaryDirectory() / "sorven-compose").string() + " --scene " +
                             quoted(sceneFile.string()) + " --input " + quoted(input.string()) + " --images " +
                             quoted((projectFolder() / "Media").string()) + " --size 640x360 --no-watermark --out " +
                             quoted(out.string()) + " 2>&1";
        const std::string said = run(command);
        QImage image(QString::fromStdString(out.string()));
        EXPECT_FALSE(image.isNull()) << said;
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // The application with a simulated phone streaming blue, once the
    // preview shows the phone's picture.
    void startWithPhone() {
        const fs::path clip = test::sharedClip(
            "-f lavfi -i color=c=blue:size=1920x1080:rate=30 -frames:v 300 -pix_fmt yuv420p -c:v libx265 -preset "
            "ultrafast -x265-params keyint=30:bframes=0:log-level=error",
            "hevc");
        ASSERT_FALSE(clip.empty());
        app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                  std::vector<std::string>{}, widgets.environment(environment()));
        window = test::ApplicationUnderTest::waitForMainWindow();
        ASSERT_FALSE(window.empty()) << "the main window did not show";
        phone = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(),
                                     "--hevc", clip.string()},
            environment());
        ASSERT_TRUE(widgets.waitUntilShowing({"Preview"})) << "no preview showed; showing:\n" << widgets.showingNames();
        // In the screen's top left corner, so that the test's own windows
        // stand beside it and cover none of its controls. Once its preview
        // shows it has been placed (without a window manager the application
        // centres a first window once it is exposed), and stays where moved.
        ASSERT_TRUE(test::eventually(
            [&] {
                run("xdotool windowmove --sync " + window + " 0 0 2>/dev/null");
                const auto at = test::windowGeometry(window);
                return at.x == 0 && at.y == 0;
            },
            test::kHangDeadline))
            << "the main window could not be moved to the screen's corner";
        // Where the preview is read again each time: the move may reach the
        // accessibility bus a little after the screen.
        ASSERT_TRUE(test::eventually(
            [&] {
                const auto preview = widgets.find({"Preview"});
                if (!preview) return false;
                picture = test::programPictureIn(preview->box);
                return countIn(shot("preview.png"), picture, isBlue) > picture.width() * picture.height() / 2;
            },
            test::kHangDeadline))
            << "no blue preview";
    }

    // Picks `file` in the image editor's file dialog, which opens on a scene without pictures.
    void pickInImageEditor(const fs::path& file) {
        openPanel("Image", "viewOverlayImage");
        if (HasFatalFailure()) return;
        std::string dialog;
        ASSERT_TRUE(test::eventually(
            [&] {
                const auto ids = run("xdotool search --name '^Select Image$' 2>/dev/null");
                dialog = ids.substr(0, ids.find('\n'));
                return !dialog.empty();
            },
            test::kHangDeadline))
            << "no file dialog";
        run("xdotool windowfocus --sync " + dialog + " type --delay 20 " + quoted(file.string()) + " 2>/dev/null");
        // Pressed and released through the server's test extension: a key sent to
        // the dialog loses its release when the press closes it, and Return then
        // stays down, repeating into the main window's editors for the rest of the run.
        run("xdotool windowfocus --sync " + dialog + " key Return 2>/dev/null");
    }

    // The value in kB of `key` in the process's status ("VmHWM": its peak resident size).
    static long statusKiB(pid_t pid, const std::string& key) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
        return -1;
    }

    // The capability is set, not measured: a busy machine's notice would
    // take the window's activation, and layers may go behind the person.
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    test::TempDir& dir = home.dir;
    test::AccessibleApplication widgets;
    std::unique_ptr<test::ToolProcess> app, phone;
    std::string window;
    // The program picture in the preview, on the screen.
    QRect picture;
};

TEST_F(EditorsEndToEndTest, PicturesTextsAndScreensReachTheSceneThroughTheirEditors) {
    const std::uint32_t red = 0xFF0000;
    const fs::path redPicture = dir / "red.png";
    editors::test::writePng(redPicture, 4000, 3000, &red);
    startWithPhone();
    if (HasFatalFailure()) return;

    // 1. The image editor opens its file dialog on a scene without pictures.
    pickInImageEditor(redPicture);
    if (HasFatalFailure()) return;
    QImage editing;
    ASSERT_TRUE(test::eventually(
        [&] {
            editing = shot("image-editor.png");
            return countIn(editing, picture.adjusted(100, 100, -100, -100), isRed) > picture.width() * 50;
        },
        test::kHangDeadline))
        << "the picture does not cover the preview";

    // 2. Done: the project holds the layer over the whole frame and the copy.
    done();
    std::optional<json> image;
    ASSERT_TRUE(
        test::eventually([&] { return (image = layerOfType(savedScene(), "image")).has_value(); }, test::kHangDeadline))
        << "no image layer was saved: " << savedScene().dump() << " see " << (shot("after-done.png"), "after-done.png")
        << "\n"
        << run("find " + quoted(dir.path().string()) + " -maxdepth 6 | head -60");
    const auto name = image->value("imageName", "");
    EXPECT_TRUE(fs::is_regular_file(projectFolder() / "Media" / name)) << name;
    const json& quad = (*image)["position"];
    for (const auto& [corner, x, y] : {std::tuple{"bottomLeft", -1.0, -1.0}, std::tuple{"bottomRight", 1.0, -1.0},
                                       std::tuple{"topLeft", -1.0, 1.0}, std::tuple{"topRight", 1.0, 1.0}}) {
        EXPECT_NEAR(quad[corner][0].get<double>(), x, 0.01) << corner;
        EXPECT_NEAR(quad[corner][1].get<double>(), y, 0.01) << corner;
    }
    const QImage whole = compose(savedScene(), "composed-whole.png");
    EXPECT_GT(countIn(whole, whole.rect(), isRed), whole.width() * whole.height() * 9 / 10);

    // 3. Dragged up and to the left in the editor: the compositor draws it
    // at the top left, so up on the canvas is up in the output. The preview
    // is red before the editor opens too, so the editor is known open from
    // its log line; a drag that lands while the panel is still coming in is
    // tried again until the editor shows the picture moved off the preview's
    // bottom.
    openPanel("Image", "viewOverlayImage");
    if (HasFatalFailure()) return;
    const QPoint from = picture.center();
    const QPoint to = from - QPoint(picture.width() / 4, picture.height() / 4);
    // Below the moved picture and left of the watermark.
    const QRect uncovered(picture.left() + picture.width() / 4, picture.bottom() - picture.height() / 8, 20, 20);
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
                " mousedown 1 mousemove " + std::to_string(from.x() - 5) + " " + std::to_string(from.y() - 5) +
                " mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()) + " mouseup 1 2>/dev/null");
            return test::eventually([&] { return countIn(shot("image-editor-again.png"), uncovered, isRed) == 0; }, 5s);
        },
        test::kHangDeadline))
        << "the drag did not move the picture in the editor";
    done();
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto moved = layerOfType(savedScene(), "image");
            return moved && (*moved)["position"]["topRight"][1].get<double>() > 1.2;
        },
        test::kHangDeadline))
        << "the move was not saved";
    const QImage moved = compose(savedScene(), "composed-moved.png");
    EXPECT_TRUE(isRed(moved.pixel(100, 60)));
    EXPECT_TRUE(isBlue(moved.pixel(100, 330)));
    EXPECT_TRUE(isBlue(moved.pixel(600, 60)));

    // 4. A text layer typed on the canvas, in black: the Color slider's
    // handle dragged to its left end.
    openPanel("Text", "viewOverlayText");
    if (HasFatalFailure()) return;
    const auto isWhite = [](QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230; };
    const test::Accessible textLayer{"Text layer", "text"};
    std::optional<test::AccessibleWidget> layer;
    ASSERT_TRUE(test::eventually(
        [&] {
            layer = widgets.find(textLayer);
            return layer && countIn(shot("text-editor-open.png"),
                                    QRect(layer->centre() - QPoint(40, 20), QSize(80, 40)), isWhite) > 20;
        },
        test::kHangDeadline))
        << "no new text layer; showing:\n"
        << widgets.showingNames();
    const QPoint centre = layer->centre();
    // A double click makes the layer editable; typing replaces its text.
    // The pointer's clicks may reach a window that is only becoming active,
    // so the steps are tried again until the layer holds and shows the
    // short text.
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                " mousedown 1 mouseup 1 sleep 0.05 mousedown 1 mouseup 1 sleep 0.2 " +
                "key ctrl+a type --delay 30 Hi 2>/dev/null");
            if (!widgets.waitUntilShowing(textLayer, 5s,
                                          [](const test::AccessibleWidget& w) { return w.text == "Hi"; }))
                return false;
            const QImage typed = shot("text-typed.png");
            QRect text;
            for (int y = centre.y() - 40; y < centre.y() + 40; ++y)
                for (int x = picture.left(); x < picture.right(); ++x)
                    if (isWhite(typed.pixel(x, y))) text |= QRect(x, y, 1, 1);
            return text.isValid() && text.width() < 200;
        },
        test::kHangDeadline))
        << "the text layer could not be typed into";
    // The Color control's button opens its slider beside it; the handle
    // stands for the value, white at the right end.
    ASSERT_TRUE(widgets.click({"Color", "", 0, false, "push button"})) << "no Color control; showing:\n"
                                                                       << widgets.showingNames();
    const test::Accessible colorSlider{"Color", "", 0, false, "slider"};
    const auto isBlack = [](const test::AccessibleWidget& slider) {
        return slider.value && slider.minimum && *slider.value <= *slider.minimum;
    };
    const auto darkText = [&](const std::string& name) {
        return countIn(shot(name), QRect(centre - QPoint(100, 40), QSize(200, 80)), isDark) > 200;
    };
    std::optional<test::AccessibleWidget> slider, before;
    ASSERT_TRUE(test::eventually(
        [&] {
            // Dragged once the slider has opened all the way: its box no
            // longer changes.
            before = slider;
            slider = widgets.find(colorSlider);
            if (!slider || !slider->handle() || !before || before->box != slider->box) return false;
            if (!isBlack(*slider)) {
                const QPoint handle = *slider->handle();
                const int y = handle.y(), end = slider->box.left() - 20;
                run("xdotool mousemove " + std::to_string(handle.x()) + " " + std::to_string(y) +
                    " mousedown 1 mousemove " + std::to_string(handle.x() - 20) + " " + std::to_string(y) +
                    " mousemove " + std::to_string(end) + " " + std::to_string(y) + " mouseup 1 2>/dev/null");
                // Looked at again once the slider says it stands at black,
                // or a while later: a drag a busy application took only in
                // part is made again.
                test::eventually(
                    [&] {
                        const auto now = widgets.find(colorSlider);
                        return now && isBlack(*now);
                    },
                    5s);
                return false;
            }
            return test::eventually([&] { return darkText("text-editor.png"); }, 5s);
        },
        test::kHangDeadline))
        << "no dark text in the editor; the Color slider "
        << (slider ? "stood at " + std::to_string(slider->value.value_or(-1)) : std::string("never showed"));
    done();
    std::optional<json> text;
    ASSERT_TRUE(
        test::eventually([&] { return (text = layerOfType(savedScene(), "text")).has_value(); }, test::kHangDeadline))
        << "no text layer was saved";
    EXPECT_EQ(text->value("text", ""), "Hi");
    EXPECT_EQ(text->value("textColor", -1), 0);
    // Drawn by the compositor into the program picture once the editor is gone.
    EXPECT_TRUE(widgets.waitUntilGone({"Color"})) << "the text editor's controls stay";
    EXPECT_TRUE(test::eventually([&] { return darkText("preview-text.png"); }, test::kHangDeadline))
        << "no dark text in the preview";

    // 5. The screen-share drawer lists a test window with its own picture;
    // picking it makes it the scene's screen.
    test::ToolProcess first("/usr/bin/xlogo", {"-title", "AcceptanceWin", "-geometry", "320x240+40+40"}, environment());
    const auto sharedWindow = [&]() -> std::optional<json> {
        const json scene = savedScene();
        if (!scene.is_object() || !scene.contains("baseLayer") || !scene["baseLayer"].is_object()) return std::nullopt;
        const json& source = scene["baseLayer"].value("source", json::object());
        if (!source.contains("window")) return std::nullopt;
        return source["window"];
    };
    openPanel("Screen", "viewOverlayScreenShare");
    if (HasFatalFailure()) return;
    // The window's tile, its thumbnail mostly white as the test window is.
    const test::Accessible windowTile{"Screen AcceptanceWin", "list item"};
    std::optional<test::AccessibleWidget> tile;
    ASSERT_TRUE(test::eventually(
        [&] {
            tile = widgets.find(windowTile);
            return tile && countIn(shot("screen-share-drawer.png"), tile->box, isWhite) > 3000;
        },
        test::kHangDeadline))
        << (tile ? "the test window's tile does not show the window" : "no tile for the test window")
        << "; see screen-share-drawer.png; showing:\n"
        << widgets.showingNames();
    test::AccessibleApplication::clickAt(tile->centre());
    std::optional<json> picked;
    ASSERT_TRUE(test::eventually(
        [&] { return (picked = sharedWindow()) && picked->value("name", "") == "AcceptanceWin"; }, test::kHangDeadline))
        << "the window did not become the scene's screen: " << savedScene().dump();
    const auto firstId = picked->value("id", 0u);

    // 6. Closed and opened again under the same title: the scene follows it.
    // The new one opens first, so the X server cannot hand it the closed
    // one's window number again.
    test::ToolProcess second("/usr/bin/xlogo", {"-title", "AcceptanceWin", "-geometry", "320x240+40+40"},
                             environment());
    ASSERT_TRUE(
        test::eventually([] { return run("xdotool search --name '^AcceptanceWin$' 2>/dev/null | wc -l") == "2\n"; },
                         test::kHangDeadline));
    first.stop();
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto now = sharedWindow();
            return now && now->value("name", "") == "AcceptanceWin" && now->value("id", 0u) != firstId;
        },
        test::kHangDeadline))
        << "the scene did not follow the re-created window: " << savedScene().dump();
    shot("screen-share-followed.png");

    // 7. The scene's tile in the strip tells a shared window that is there
    // from one that is gone, and shows no screen icon once the scene shares
    // no screen.
    const test::Accessible shared{"Screen shared", "image"}, gone{"Screen gone", "image"};
    EXPECT_TRUE(widgets.waitUntilShowing(shared)) << "no live screen icon on the tile; showing:\n"
                                                  << widgets.showingNames();
    second.stop();
    EXPECT_TRUE(widgets.waitUntilShowing(gone)) << "the tile's icon does not say the window has gone; showing:\n"
                                                << widgets.showingNames();
    shot("screen-icon-gone.png");
    // The drawer is still open from the pick.
    ASSERT_TRUE(widgets.click({"Screen No screen", "list item"})) << "no \"No screen\" tile; showing:\n"
                                                                  << widgets.showingNames();
    ASSERT_TRUE(test::eventually([&] { return !sharedWindow(); }, test::kHangDeadline))
        << "the scene still shares the window: " << savedScene().dump();
    EXPECT_TRUE(widgets.waitUntilGone(gone)) << "the screen icon stays on a tile whose scene shares no screen";
    EXPECT_FALSE(widgets.find(shared));

    // 8. A window closed and opened again under its id, as X numbers a
    // program started again: the capture shows the new window by itself,
    // in the drawer's tile and on the canvas, and a pick of "No screen" and
    // of the window again shows it too. Beside the main window, so that
    // only its capture shows on the canvas.
    test::X11TestWindow reused("ReusedWin", 200, 150, 0xFFFF00, 1060, 420);
    ASSERT_TRUE(reused.isValid());
    const test::Accessible reusedTile{"Screen ReusedWin", "list item"};
    const auto tileShows = [&](bool (*colour)(QRgb), const std::string& name) {
        return test::eventually(
            [&] {
                tile = widgets.find(reusedTile);
                return tile && countIn(shot(name), tile->box, colour) > tile->box.width() * tile->box.height() / 4;
            },
            test::kHangDeadline);
    };
    const auto canvasShows = [&](bool (*colour)(QRgb), const std::string& name) {
        return test::eventually([&] { return countIn(shot(name), picture, colour) > picture.width() * 10; },
                                test::kHangDeadline);
    };
    const auto sharedIs = [&](const std::string& title) {
        return test::eventually([&] { return (picked = sharedWindow()) && picked->value("name", "") == title; },
                                test::kHangDeadline);
    };
    ASSERT_TRUE(tileShows(isYellow, "reused-tile.png")) << "no yellow tile for the window; showing:\n"
                                                        << widgets.showingNames();
    test::AccessibleApplication::clickAt(tile->centre());
    ASSERT_TRUE(sharedIs("ReusedWin")) << savedScene().dump();
    ASSERT_TRUE(canvasShows(isYellow, "reused-canvas.png")) << "the window is not on the canvas";

    const auto id = reused.id();
    reused.openAgain(0xFF00FF);
    ASSERT_EQ(reused.id(), id);
    ASSERT_TRUE(canvasShows(isMagenta, "reused-canvas-again.png"))
        << "the canvas does not show the window opened again under its id";
    EXPECT_TRUE(tileShows(isMagenta, "reused-tile-again.png"))
        << "the tile does not show the window opened again under its id";

    ASSERT_TRUE(widgets.click({"Screen No screen", "list item"})) << widgets.showingNames();
    ASSERT_TRUE(test::eventually([&] { return !sharedWindow(); }, test::kHangDeadline)) << savedScene().dump();
    ASSERT_TRUE(widgets.click(reusedTile));
    ASSERT_TRUE(sharedIs("ReusedWin")) << savedScene().dump();
    EXPECT_TRUE(canvasShows(isMagenta, "reused-picked-again.png")) << "picked again, the window does not show";

    // Opening, editing and closing the editors drew everything it meant to:
    // the toolkit never refused a painter on the way.
    std::vector<std::string> refused;
    for (const auto& line : app->errorLines())
        if (line.find("QPainter") != std::string::npos || line.find("Painter not active") != std::string::npos)
            refused.push_back(line);
    EXPECT_TRUE(refused.empty()) << refused.size() << " painter warnings, the first: " << refused.front();
}

// A PDF whose forms draw each other twice, 32 deep, picked in the image
// editor of the running application: its renderer runs out of what it may
// take, the editor says so in a dialog, and the application goes on with
// its memory where it was: no layer, nothing in the project's "Media".
TEST_F(EditorsEndToEndTest, AHostilePdfIsRefusedWithADialogWhileTheApplicationGoesOn) {
    const fs::path bomb = dir / "fan-out.pdf";
    editors::test::writePdf(bomb, 612, 792, 32);
    startWithPhone();
    if (HasFatalFailure()) return;
    const long peakBefore = statusKiB(app->pid(), "VmHWM");
    pickInImageEditor(bomb);
    if (HasFatalFailure()) return;
    std::string refusal;
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto ids = run("xdotool search --name '^Unable to add image$' 2>/dev/null");
            refusal = ids.substr(0, ids.find('\n'));
            return !refusal.empty();
        },
        test::kHangDeadline))
        << "no refusal; see " << (shot("pdf-no-refusal.png"), "pdf-no-refusal.png");
    const fs::path screenshot = artifacts() / "pdf-refused.png";
    run("import -window " + refusal + " " + quoted(screenshot.string()) + " 2>/dev/null");
    EXPECT_TRUE(app->running() && !app->waitForExit(0s)) << "the application ended";
    // The render happened elsewhere: the application's own peak barely moved.
    const long peakAfter = statusKiB(app->pid(), "VmHWM");
    EXPECT_LT(peakAfter - peakBefore, 100 * 1024) << peakBefore << " kB, then " << peakAfter << " kB";
    EXPECT_FALSE(layerOfType(savedScene(), "image").has_value());
    std::error_code error;
    EXPECT_TRUE(fs::is_empty(projectFolder() / "Media", error) || error);
}

}  // namespace
}  // namespace sorven
