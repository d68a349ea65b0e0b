// The real application under the test X server, with two fake local
// cameras (red A, blue B) and a simulated phone streaming green: the camera
// drawer's sections and live tiles, a pick that changes the program
// picture, a look picked in the filter drawer, a scene renamed in place and
// one added from the strip, and the strip reordered by a drag, each checked
// on screen and in the saved project.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string run(const std::string& command) { return test::shellOutput(command); }
std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool isGreen(QRgb p) { return qGreen(p) > 90 && qRed(p) < 60 && qBlue(p) < 60; }
bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isBlue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 60 && qGreen(p) < 60; }

QRect boundsOf(const QImage& image, bool (*test)(QRgb), QRect area) {
    area = area.intersected(image.rect());
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

class Screen {
public:
    Screen(std::string window, fs::path folder) : window_(std::move(window)), folder_(std::move(folder)) {}
    QImage shoot(const std::string& name) {
        const fs::path png = folder_ / (name + ".png");
        if (std::system(("import -window " + window_ + " " + quoted(png.string()) + " 2>/dev/null").c_str()) != 0)
            return {};
        return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    }
    void click(QPoint at) {
        run("xdotool mousemove --window " + window_ + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
            " click 1 2>/dev/null");
    }
    void hover(QPoint at) {
        run("xdotool mousemove --window " + window_ + " 5 5 mousemove --window " + window_ + " " +
            std::to_string(at.x()) + " " + std::to_string(at.y()) + " 2>/dev/null");
    }
    const std::string& window() const { return window_; }

private:
    std::string window_;
    fs::path folder_;
};

json savedProject(const fs::path& library) {
    for (const auto& entry : fs::recursive_directory_iterator(library))
        if (entry.path().filename() == "proj.data") return json::parse(std::ifstream(entry.path()), nullptr, false);
    return {};
}

TEST(CompositionEndToEndTest, CameraDrawerFilterDrawerAndTheStripChangeTheProgramAndTheProject) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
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
    const fs::path clip = dir / "green.hevc";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=green:size=1280x720:rate=30 -frames:v 300 "
                           "-pix_fmt yuv420p -c:v libx265 -preset ultrafast "
                           "-x265-params keyint=30:bframes=0:log-level=error " +
                           quoted(clip.string()))
                              .c_str()),
              0);

    auto app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                   std::vector<std::string>{}, environment);
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    test::ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", clip.string()},
        environment);

    const fs::path artifacts = fs::path(SORVEN_COMPOSITION_ARTIFACTS);
    fs::create_directories(artifacts);
    Screen screen(window, artifacts);
    QImage shot;
    // The program picture fills the canvas's height: its bounds give the canvas.
    QRect program;
    ASSERT_TRUE(test::eventually(
        [&] {
            shot = screen.shoot("composition-live");
            // The middle half of the width: the strip's first tile plays the
            // same picture at the left.
            const QRect middle(shot.width() / 4, 0, shot.width() / 2, shot.height());
            program = boundsOf(shot, isGreen, middle);
            return program.width() > 200;
        },
        90s))
        << "no green program picture";
    const QRect canvas(0, program.top(), shot.width(), program.height());
    ASSERT_LT(program.bottom(), shot.height() - 100) << "no room for the strip below the program picture";
    const QPoint canvasCentre(canvas.center().x(), canvas.top() + canvas.height() * 3 / 4);
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");

    // --- The camera drawer: opened by the canvas's camera button.
    const QPoint cameraButton(38, canvas.top() + 82);
    QRect red, blue, phoneTile;
    const bool drawerShown = test::eventually(
        [&] {
            screen.hover(cameraButton);
            screen.click(cameraButton);
            shot = screen.shoot("camera-drawer");
            red = boundsOf(shot, isRed, canvas);
            blue = boundsOf(shot, isBlue, canvas);
            if (red.width() <= 50 || blue.width() <= 50) return false;
            // One row: no camera, the phone (its own live green), then A and B.
            // A loaded machine can lose a picture of the phone's stream; the
            // tile is grey until the next key frame, so it is waited for too.
            phoneTile =
                boundsOf(shot, isGreen, QRect(canvas.left(), red.top(), red.left() - canvas.left(), red.height()));
            return phoneTile.width() > 50;
        },
        90s);
    ASSERT_TRUE(drawerShown || (red.width() > 50 && blue.width() > 50))
        << "no red and blue camera tiles; see camera-drawer.png";
    EXPECT_GT(phoneTile.width(), 50) << "the phone's tile shows no green of its own";
    EXPECT_LT(phoneTile.right(), red.left());
    EXPECT_LT(red.right(), blue.left());
    EXPECT_LT(std::abs(red.top() - blue.top()), 4);
    EXPECT_LT(red.width(), 140) << "a tile's picture spills over its tile";
    // Three sections: the "No camera" tile leaves a gap left of the phone's.
    EXPECT_GT(phoneTile.left(), 132);

    // Picking B turns the program picture blue.
    screen.click(blue.center());
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = screen.shoot("camera-drawer-picked");
            return isBlue(shot.pixel(canvasCentre));
        },
        30s))
        << "the program picture did not turn blue";
    const int plainBlue = qBlue(shot.pixel(canvasCentre));

    // The close button, at the drawer's top right corner, closes it.
    const int drawerTop = red.top() - 22;
    screen.click(QPoint(shot.width() - 20, drawerTop + 20));
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = screen.shoot("camera-drawer-closed");
            return boundsOf(shot, isRed, canvas).isEmpty();
        },
        20s))
        << "the camera drawer did not close";

    // --- The filter drawer: Tokyo is picked and stored with the scene.
    const QPoint filterButton(38, canvas.top() + 236 + 18);
    const QPoint tokyo(16 + 9 + 8 * 58 + 24, drawerTop + 16 + 24);
    const fs::path library = dir / "data" / "co.sorven.library";
    json project;
    std::size_t scenes = 0;
    const bool looked = test::eventually(
        [&] {
            screen.hover(filterButton);
            screen.click(filterButton);
            screen.click(tokyo);
            shot = screen.shoot("filter-drawer");
            return test::eventually(
                [&] {
                    project = savedProject(library);
                    if (!project.is_object() || !project.contains("scenes")) return false;
                    scenes = project["scenes"].size();
                    return project["scenes"][0]["theme"] == "Tokyo";
                },
                2s);
        },
        30s);
    ASSERT_TRUE(looked) << "the look was not stored: " << project.dump();
    // The look's colour grade reaches the program picture: Tokyo deepens
    // the camera's blue.
    int lookedBlue = plainBlue;
    EXPECT_TRUE(test::eventually(
        [&] {
            shot = screen.shoot("filter-picked");
            lookedBlue = qBlue(shot.pixel(canvasCentre));
            return isBlue(shot.pixel(canvasCentre)) && lookedBlue > plainBlue + 10;
        },
        20s))
        << "the program picture's blue went from " << plainBlue << " to " << lookedBlue << " with the look";
    const int stripTop = canvas.bottom() + 1;

    // --- The strip below the canvas: the first tile's title, renamed in
    // place with the keyboard (typed into the focused window).
    const QPoint firstTitle(8 + 4 + 61, stripTop + 8 + 84);
    ASSERT_TRUE(test::eventually(
        [&] {
            screen.click(firstTitle);
            run("sleep 0.3; xdotool key ctrl+a 2>/dev/null; xdotool type 'Studio A' 2>/dev/null");
            shot = screen.shoot("scene-strip-typing");
            run("xdotool key Return 2>/dev/null");
            return test::eventually(
                [&] {
                    project = savedProject(library);
                    return project.is_object() && project["scenes"][0]["title"] == "Studio A";
                },
                3s);
        },
        30s))
        << "the title typed was not kept: " << project.dump();

    // The new-scene tile, after the last scene's, adds a scene.
    const int n = static_cast<int>(scenes);
    screen.click(QPoint(8 + n * 130 + (n - 1) * 6 + 6 + 65, stripTop + 8 + 49));
    ASSERT_TRUE(test::eventually(
        [&] {
            project = savedProject(library);
            return project.is_object() && project["scenes"].size() == scenes + 1;
        },
        20s))
        << "no scene added: " << project.dump();

    // A drag of the first tile past the last one moves it to the end.
    const QPoint firstTile(8 + 65, stripTop + 8 + 30);
    // The right half of the last scene's tile: after it, before the new-scene tile.
    const QPoint pastTheEnd(8 + n * 136 + 110, firstTile.y());
    run("xdotool mousemove --window " + window + " " + std::to_string(firstTile.x()) + " " +
        std::to_string(firstTile.y()) + " mousedown 1 sleep 0.2 mousemove_relative 20 0 sleep 0.2 mousemove --window " +
        window + " " + std::to_string(pastTheEnd.x()) + " " + std::to_string(pastTheEnd.y()) +
        " sleep 0.3 mouseup 1 2>/dev/null");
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
        20s);
    shot = screen.shoot("scene-strip-dragged");
    app.reset();  // quits the application
    project = savedProject(library);
    ASSERT_TRUE(project.is_object()) << "no saved project";
    EXPECT_TRUE(moved) << "the edited scene did not move to the end: " << project.dump();
    EXPECT_EQ(project["scenes"].size(), scenes + 1);
    EXPECT_TRUE(isEdited(project["scenes"].back())) << project.dump();
}

}  // namespace
}  // namespace sorven
