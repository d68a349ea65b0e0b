// The real application under the test X server, with two fake local
// cameras (red A, blue B) and a simulated phone streaming green: the camera
// drawer's sections and live tiles, a pick that changes the program
// picture, a look picked in the filter drawer, a scene renamed in place and
// one added from the strip, and the strip reordered by a drag, each checked
// on screen and in the saved project. The widgets are found over AT-SPI by
// their accessible names; the screen's pixels say what they show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/CanvasPanels.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::countIn;

std::string run(const std::string& command) { return test::shellOutput(command); }

bool isGreen(QRgb p) { return qGreen(p) > 90 && qRed(p) < 60 && qBlue(p) < 60; }
bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isBlue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 60 && qGreen(p) < 60; }

// The whole screen, in the coordinates the accessibility bus gives boxes in,
// kept in the artifacts as `name`.png.
QImage shoot(const std::string& name) {
    const fs::path artifacts = fs::path(SORVEN_COMPOSITION_ARTIFACTS);
    fs::create_directories(artifacts);
    return test::screenShot(artifacts / (name + ".png")).value_or(QImage());
}

// A tile shows a picture of that colour over a good part of its box.
bool tileShows(const QImage& shot, QRect tile, bool (*colour)(QRgb)) {
    return countIn(shot, tile, colour) > tile.width() * tile.height() / 5;
}

json savedProject(const fs::path& library) {
    for (const auto& entry : fs::recursive_directory_iterator(library))
        if (entry.path().filename() == "proj.data") return json::parse(std::ifstream(entry.path()), nullptr, false);
    return {};
}

TEST(CompositionEndToEndTest, CameraDrawerFilterDrawerAndTheStripChangeTheProgramAndTheProject) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    const auto& dir = home.dir;
    // B is a mid-tone blue, which every look grades (a pure primary may pass unchanged).
    for (auto [name, colour] : {std::pair{"red.png", QColor(Qt::red)}, std::pair{"blue.png", QColor(40, 50, 200)}}) {
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString((dir / name).string())));
    }
    auto environment = home.environment();
    environment.emplace_back("SORVEN_FAKE_CAMERAS",
                             "A:" + (dir / "red.png").string() + ",B:" + (dir / "blue.png").string());
    const fs::path clip = test::sharedClip(
        "-f lavfi -i color=c=green:size=1280x720:rate=30 -frames:v 300 -pix_fmt yuv420p -c:v libx265 -preset "
        "ultrafast -x265-params keyint=30:bframes=0:log-level=error",
        "hevc");
    ASSERT_FALSE(clip.empty());

    // A project made without the cameras (the set-up scene), which the
    // phone takes over: one made here would be built around camera A.
    const fs::path package = test::newProjectPackage(dir / "packs", "Composition");
    auto app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                   std::vector<std::string>{package.string()},
                                                   widgets.environment(environment));
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    test::ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", clip.string()},
        environment);

    const auto preview = widgets.waitUntilShowing({"Preview"});
    ASSERT_TRUE(preview) << "no preview showed; showing:\n" << widgets.showingNames();
    const QRect canvas = preview->box;
    const QRect program = test::programPictureIn(canvas);
    QImage shot;
    ASSERT_TRUE(test::eventually(
        [&] {
            shot = shoot("composition-live");
            return countIn(shot, program, isGreen) > program.width() * program.height() / 2;
        },
        test::kHangDeadline))
        << "no green program picture";
    const auto firstScene = widgets.waitUntilShowing({"Scene", "push button"});
    ASSERT_TRUE(firstScene) << "no scene tile showed; showing:\n" << widgets.showingNames();
    EXPECT_GT(firstScene->box.top(), canvas.bottom()) << "the strip is not below the program picture";
    // Low on the canvas: below the drawers, which open at its top.
    const QPoint canvasCentre(canvas.center().x(), canvas.top() + canvas.height() * 3 / 4);
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");

    // --- The camera drawer: opened by the canvas's camera button.
    ASSERT_TRUE(test::openCanvasPanel(widgets, *app, canvasCentre, "Camera", "viewOverlayCamera"))
        << "the camera drawer did not open; showing:\n"
        << widgets.showingNames();
    const test::Accessible noCameraTile{"Camera No camera", "push button"};
    const test::Accessible phoneTile{"Camera Phone Simulator", "push button"};
    const test::Accessible aTile{"Camera Fake Camera A", "push button"};
    const test::Accessible bTile{"Camera Fake Camera B", "push button"};
    std::optional<test::AccessibleWidget> none, phoneShown, a, b;
    // One row: no camera, the phone (its own live green), then A and B. A
    // loaded machine can lose a picture of the phone's stream; the tile is
    // grey until the next key frame, so its green is waited for too.
    const bool drawerShown = test::eventually(
        [&] {
            none = widgets.find(noCameraTile);
            phoneShown = widgets.find(phoneTile);
            a = widgets.find(aTile);
            b = widgets.find(bTile);
            if (!none || !phoneShown || !a || !b) return false;
            shot = shoot("camera-drawer");
            return tileShows(shot, a->box, isRed) && tileShows(shot, b->box, isBlue) &&
                   tileShows(shot, phoneShown->box, isGreen);
        },
        test::kHangDeadline);
    ASSERT_TRUE(none && phoneShown && a && b) << "the drawer's tiles did not show; showing:\n"
                                              << widgets.showingNames();
    EXPECT_TRUE(drawerShown) << "see camera-drawer.png";
    EXPECT_TRUE(tileShows(shot, a->box, isRed) && tileShows(shot, b->box, isBlue))
        << "no red and blue camera tiles; see camera-drawer.png";
    EXPECT_TRUE(tileShows(shot, phoneShown->box, isGreen)) << "the phone's tile shows no green of its own";
    EXPECT_LT(phoneShown->box.right(), a->box.left());
    EXPECT_LT(a->box.right(), b->box.left());
    EXPECT_LT(std::abs(a->box.top() - b->box.top()), 4);
    EXPECT_EQ(countIn(shot, canvas, isRed), countIn(shot, a->box, isRed)) << "a tile's picture spills over its tile";
    // Three sections: the "No camera" tile, the phone, the local cameras;
    // sections lie further apart than the tiles of one.
    EXPECT_GT(phoneShown->box.left() - none->box.right(), b->box.left() - a->box.right());

    // Picking B turns the program picture blue.
    ASSERT_TRUE(widgets.click(bTile));
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = shoot("camera-drawer-picked");
            return isBlue(shot.pixel(canvasCentre));
        },
        test::kHangDeadline))
        << "the program picture did not turn blue";
    const int plainBlue = qBlue(shot.pixel(canvasCentre));

    // The drawer's close button closes it.
    ASSERT_TRUE(widgets.click({"Close drawer", "push button"})) << "no close button; showing:\n"
                                                                << widgets.showingNames();
    EXPECT_TRUE(widgets.waitUntilGone(aTile)) << "the camera drawer did not close";
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = shoot("camera-drawer-closed");
            return countIn(shot, canvas, isRed) == 0;
        },
        test::kHangDeadline))
        << "the camera drawer's red tile stays on the canvas";

    // --- The filter drawer: Tokyo is picked and stored with the scene.
    // Where the project is saved: the package it was opened from.
    const fs::path& library = package;
    ASSERT_TRUE(test::openCanvasPanel(widgets, *app, canvasCentre, "Filters", "viewSelectFilter"))
        << "the filter drawer did not open; showing:\n"
        << widgets.showingNames();
    json project;
    std::size_t scenes = 0;
    // A click on a tile still sliding in with its drawer can miss it: the
    // look is picked again until it is stored.
    const bool looked = test::eventually(
        [&] {
            if (!widgets.click({"Look Tokyo", "push button"})) return false;
            shot = shoot("filter-drawer");
            return test::eventually(
                [&] {
                    project = savedProject(library);
                    if (!project.is_object() || !project.contains("scenes")) return false;
                    scenes = project["scenes"].size();
                    return project["scenes"][0]["theme"] == "Tokyo";
                },
                10s);
        },
        test::kHangDeadline);
    ASSERT_TRUE(looked) << "the look was not stored: " << project.dump();
    // The look's colour grade reaches the program picture: Tokyo deepens
    // the camera's blue.
    int lookedBlue = plainBlue;
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = shoot("filter-picked");
            lookedBlue = qBlue(shot.pixel(canvasCentre));
            return isBlue(shot.pixel(canvasCentre)) && lookedBlue > plainBlue + 10;
        },
        test::kHangDeadline))
        << "the program picture's blue went from " << plainBlue << " to " << lookedBlue << " with the look";

    // --- The strip below the canvas: the first tile's title, renamed in
    // place with the keyboard. Keys go out only once the title has the
    // focus (elsewhere they are the main window's shortcuts), and Return
    // only once the title shows what was typed: keys typed into a busy X
    // server can arrive mangled.
    const test::Accessible firstTitle{"Scene title", "text"};
    const auto hasFocus = [](const test::AccessibleWidget& title) { return title.has("focused"); };
    const auto typed = [](const test::AccessibleWidget& title) { return title.text == "Studio A"; };
    ASSERT_TRUE(test::eventually(
        [&] {
            if (!widgets.click(firstTitle) || !widgets.waitUntilShowing(firstTitle, 10s, hasFocus)) return false;
            run("xdotool key ctrl+a 2>/dev/null; xdotool type --delay 20 'Studio A' 2>/dev/null");
            if (!widgets.waitUntilShowing(firstTitle, 10s, typed)) return false;
            shoot("scene-strip-typing");
            run("xdotool key Return 2>/dev/null");
            return test::eventually(
                [&] {
                    project = savedProject(library);
                    return project.is_object() && project["scenes"][0]["title"] == "Studio A";
                },
                10s);
        },
        test::kHangDeadline))
        << "the title typed was not kept: " << project.dump();

    // The new-scene tile, after the last scene's, adds a scene.
    ASSERT_TRUE(widgets.click({"New scene", "push button"})) << "no new-scene tile; showing:\n"
                                                             << widgets.showingNames();
    ASSERT_TRUE(test::eventually(
        [&] {
            project = savedProject(library);
            return project.is_object() && project["scenes"].size() == scenes + 1;
        },
        test::kHangDeadline))
        << "no scene added: " << project.dump();

    // A drag of the first tile past the last one moves it to the end. The
    // strip's titles tell the order it shows: a drag the strip did not take
    // (the pointer's steps arrived too fast) is made again while the
    // renamed scene is still first.
    const auto titleAt = [&](int index) {
        const auto title = widgets.find({"Scene title", "text", index});
        return title ? title->text : std::string();
    };
    const int last = int(scenes);
    const bool dragged = test::eventually(
        [&] {
            const auto first = widgets.find({"Scene", "push button", 0});
            const auto end = widgets.find({"Scene", "push button", last});
            if (!first || !end || first->count != last + 1) return false;
            if (titleAt(0) == "Studio A") {
                // The right half of the last scene's tile: after it, before the new-scene tile.
                const QPoint from = first->centre();
                const QPoint to(end->box.left() + end->box.width() * 6 / 7, from.y());
                run("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
                    " mousedown 1 sleep 0.2 mousemove_relative 20 0 sleep 0.2 mousemove " + std::to_string(to.x()) +
                    " " + std::to_string(to.y()) + " sleep 0.3 mouseup 1 2>/dev/null");
            }
            return test::eventually([&] { return titleAt(last) == "Studio A"; }, 10s);
        },
        test::kHangDeadline);
    EXPECT_TRUE(dragged) << "the strip did not show the renamed scene last";
    // The first scene (the one given camera B and the look) ends last.
    auto isEdited = [](const json& scene) {
        return scene["title"] == "Studio A" && scene["theme"] == "Tokyo" &&
               scene["baseLayer"]["camera"]["avDeviceUniqueID"] == "B";
    };
    const bool moved = test::eventually(
        [&] {
            project = savedProject(library);
            return project.is_object() && project["scenes"].size() == scenes + 1 && isEdited(project["scenes"].back());
        },
        test::kHangDeadline);
    shot = shoot("scene-strip-dragged");
    app.reset();  // quits the application
    project = savedProject(library);
    ASSERT_TRUE(project.is_object()) << "no saved project";
    EXPECT_TRUE(moved) << "the edited scene did not move to the end: " << project.dump();
    EXPECT_EQ(project["scenes"].size(), scenes + 1);
    EXPECT_TRUE(isEdited(project["scenes"].back())) << project.dump();
}

}  // namespace
}  // namespace sorven
