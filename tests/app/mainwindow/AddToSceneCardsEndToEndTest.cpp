// The real application under the test X server, its widgets found over
// AT-SPI by their accessible names as a screen reader finds them: on a new
// scene of a new project, each of the four add-to-scene cards opens its
// panel (camera drawer, screen-share drawer, image editor, text editor).
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <sstream>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "kit/core/BuildInfo.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class AddToSceneCardsEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        // A session bus of this test's own carries the accessibility bus, so
        // no other run's application or reader meets this one's.
        std::istringstream bus(run("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        bus >> busAddress >> busPid;
        ASSERT_FALSE(busAddress.empty());
        ASSERT_GT(busPid, 0);
        // In a process group of its own: the launcher starts the
        // accessibility bus as its child, and both go together.
        launcherGroup = std::atoi(run("DBUS_SESSION_BUS_ADDRESS='" + busAddress +
                                      "' setsid /usr/libexec/at-spi-bus-launcher --launch-immediately "
                                      ">/dev/null 2>&1 & echo $!")
                                      .c_str());
        ASSERT_GT(launcherGroup, 0);
    }
    void TearDown() override {
        app.reset();
        if (launcherGroup > 0) ::kill(-launcherGroup, SIGTERM);
        if (busPid > 0) ::kill(busPid, SIGTERM);
    }

    void start(const fs::path& package) {
        auto environment = home.environment();
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
        environment.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                  std::vector<std::string>{package.string()}, environment);
    }

    // The middle of the showing widget of that accessible name, on the screen.
    std::optional<QPoint> find(const std::string& name) const {
        const std::string box = run("DBUS_SESSION_BUS_ADDRESS=" + quoted(busAddress) + " /usr/bin/python3 " +
                                    quoted(SORVEN_ACCESSIBLE_BOX) + " Sorven " + quoted(name) + " 2>/dev/null");
        std::istringstream in(box);
        int x = 0, y = 0, width = 0, height = 0;
        if (!(in >> x >> y >> width >> height)) return std::nullopt;
        return QPoint(x + width / 2, y + height / 2);
    }

    // Clicks the widget of that name once it shows; false when it never does.
    bool click(const std::string& name) const {
        std::optional<QPoint> at;
        if (!test::eventually([&] { return (at = find(name)).has_value(); }, 60s)) return false;
        run("xdotool mousemove " + std::to_string(at->x()) + " " + std::to_string(at->y()) + " click 1 2>/dev/null");
        return true;
    }

    bool logged(const std::string& text, Duration timeout = 30s) const {
        return test::eventually(
            [&] {
                std::size_t n = 0;
                for (const auto& line : app->errorLines()) n += line.find(text) != std::string::npos;
                return n >= 1;
            },
            timeout);
    }

    void shot(const std::string& window, const std::string& name) const {
        const fs::path png = fs::path(SORVEN_MAINWINDOW_ARTIFACTS) / name;
        fs::create_directories(png.parent_path());
        run("import -window " + window + " " + quoted(png.string()) + " 2>/dev/null");
        std::fprintf(stderr, "screenshot %s\n", png.c_str());
    }

    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    std::string busAddress;
    pid_t busPid = -1;
    pid_t launcherGroup = -1;
    std::unique_ptr<test::ToolProcess> app;
};

TEST_F(AddToSceneCardsEndToEndTest, EachCardOfANewSceneOpensItsPanel) {
    start(test::newProjectPackage(home.dir / "packs", "cards"));
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");

    struct Card {
        std::string name, panel, screenshot;
    };
    const std::vector<Card> cards{{"Add Camera", "viewOverlayCamera", "canvas-card-camera.png"},
                                  {"Add Screen", "viewOverlayScreenShare", "canvas-card-screen.png"},
                                  {"Add Text", "viewOverlayText", "canvas-card-text.png"},
                                  // Last: an image editor without pictures opens its file dialog,
                                  // which keeps the main window's clicks while it shows.
                                  {"Add Image", "viewOverlayImage", "canvas-card-image.png"}};
    for (const auto& card : cards) {
        SCOPED_TRACE(card.name);
        // A new scene is empty: its panels close and the cards show.
        ASSERT_TRUE(click("+  New scene")) << "no \"+ New scene\" button over AT-SPI";
        ASSERT_TRUE(click(card.name)) << "the card never showed";
        EXPECT_TRUE(logged("Canvas panel opened: " + card.panel)) << "the click opened nothing";
        // For the eye only: the panel's opening animation has ended by then.
        run("sleep 1");
        shot(window, card.screenshot);
    }
}

}  // namespace
}  // namespace sorven
