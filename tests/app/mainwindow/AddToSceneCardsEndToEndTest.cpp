// The real application under the test X server, its widgets found over
// AT-SPI by their accessible names as a screen reader finds them: on a new
// scene of a new project, each of the four add-to-scene cards opens its
// panel (camera drawer, screen-share drawer, image editor, text editor);
// and on a desktop whose only microphone is the virtual one, the microphone
// menu says there is none and nothing plays the virtual microphone back;
// the virtual devices give way to any other as the desktop's defaults, the
// application never records its own virtual microphone, and it takes a
// microphone that appears, of either class, through a stream named for it.
#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "live/capture/ToneThroughTheVirtualMicrophone.h"
#include "support/PipeWireGraph.h"

namespace sorven {
namespace {

using test::AudioGraph;
using test::StandInDevice;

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
        ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    }
    void TearDown() override { app.reset(); }

    void start(const fs::path& package) {
        app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                  std::vector<std::string>{package.string()},
                                                  widgets.environment(home.environment()));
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
    test::AccessibleApplication widgets;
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
        ASSERT_TRUE(widgets.click({"+  New scene"})) << "no \"+ New scene\" button showed; showing:\n"
                                                     << widgets.showingNames();
        ASSERT_TRUE(widgets.click({card.name})) << "the card never showed; showing:\n" << widgets.showingNames();
        EXPECT_TRUE(app->waitForErrorText("Canvas panel opened: " + card.panel, test::kHangDeadline))
            << "the click opened nothing";
        // For the eye only: the panel's opening animation has ended by then.
        run("sleep 1");
        shot(window, card.screenshot);
    }
}

// The test run's PipeWire has no sound card: with the audio host running,
// the system's default input is the virtual microphone itself. The real
// application must not take it, or what is played into it circulates. Then
// a speaker and a microphone appear: they, not the virtual devices, become
// the desktop's defaults, and the application takes the microphone; as it
// does a microphone of the other class that comes after it.
TEST_F(AddToSceneCardsEndToEndTest, TheVirtualMicrophoneIsNoMicrophoneNorADefaultAndAnyRealOneIsTaken) {
    auto nodes = PipeWireAudioNodes::shared();
    for (const auto& node : nodes->nodes())
        ASSERT_FALSE(node.isSource()) << "this test needs a PipeWire without microphones; found " << node.name;
    test::ToolProcess host((test::binaryDirectory() / "sorven-audio-host").string(), {}, home.environment());
    const auto problem = test::virtualMicrophoneAloneAndDefault(*nodes);
    ASSERT_TRUE(problem.empty()) << problem;

    start(test::newProjectPackage(home.dir / "packs", "microphone"));
    const std::string window = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    run("xdotool windowfocus --sync " + window + " 2>/dev/null");
    // With no microphone the mute button takes no input, and the menu says
    // why (the menu, a window of its own, is not in the accessibility tree:
    // its screenshot shows it).
    const auto mute = widgets.waitUntilShowing({"Microphone"}, test::kHangDeadline,
                                               [](const test::AccessibleWidget& w) { return !w.has("enabled"); });
    EXPECT_TRUE(mute) << "the microphone button takes input with no microphone, or never showed; showing:\n"
                      << widgets.showingNames();
    ASSERT_TRUE(widgets.click({"Microphone choice"})) << "the microphone menu's button never showed; showing:\n"
                                                      << widgets.showingNames();
    shot("root", "microphone-none.png");
    run("xdotool key Escape 2>/dev/null");

    const auto tone = test::playToneThroughTheVirtualMicrophone(
        home.dir.path(),
        [](const std::function<bool()>& done, Duration timeout) { return test::eventually(done, timeout); });
    EXPECT_GT(tone.whilePlaying, 0.1) << "the tone never reached the source";
    EXPECT_LT(tone.twoSecondsAfter, 0.005) << "the tone still circulates 2 s after it ended";
    EXPECT_TRUE(app->running()) << "the application ended";
    EXPECT_FALSE(AudioGraph::now().feedsProcess(test::virtualMicrophoneSource, app->pid()))
        << "the application records its own virtual microphone:\n"
        << AudioGraph::now().describe();

    // A speaker and a microphone of class Audio/Source/Virtual are plugged.
    AudioGraph graph;
    const auto settled = [&](const std::string& microphone, const std::string& speaker) {
        return test::eventually(
            [&] {
                graph = AudioGraph::now();
                const auto fed = graph.fedBy(microphone);
                return graph.defaultSource == microphone && graph.defaultSink == speaker &&
                       std::find(fed.begin(), fed.end(), "sorven-microphone-input") != fed.end();
            },
            test::kHangDeadline);
    };
    const StandInDevice speaker("sorven-test-speaker",
                                "factory.name=support.null-audio-sink media.class=Audio/Sink audio.position=[MONO]");
    {
        const StandInDevice virtualClass(
            "sorven-test-virtual-mic",
            "factory.name=support.null-audio-sink media.class=Audio/Source/Virtual audio.position=[MONO]");
        EXPECT_TRUE(settled(virtualClass.name, speaker.name))
            << "the plugged devices are not the defaults, or the application did not take the microphone:\n"
            << graph.describe();
        EXPECT_TRUE(widgets.waitUntilShowing({"Microphone"}, test::kHangDeadline, [](const test::AccessibleWidget& w) {
            return w.has("enabled");
        })) << "the microphone button takes no input with a microphone";
        EXPECT_FALSE(graph.feedsProcess(test::virtualMicrophoneSource, app->pid())) << graph.describe();
        for (const auto& [id, node] : graph.nodes)
            if (node.name == "sorven-microphone-input") EXPECT_EQ(node.target, virtualClass.name);
    }
    // It goes; one of class Audio/Source comes, and is taken alike; pulled
    // out (the application then has none) and plugged back in, it is taken
    // again.
    const auto withoutMicrophone = [&] {
        return widgets.waitUntilShowing({"Microphone"}, test::kHangDeadline,
                                        [](const test::AccessibleWidget& w) { return !w.has("enabled"); });
    };
    EXPECT_TRUE(withoutMicrophone()) << "the microphone that went still takes input";
    for (const char* plugged : {"plugged", "plugged back in"}) {
        SCOPED_TRACE(plugged);
        {
            const StandInDevice sourceClass("sorven-test-mic",
                                            "factory.name=audiotestsrc library.name=audiotestsrc/libspa-audiotestsrc "
                                            "media.class=Audio/Source");
            EXPECT_TRUE(settled(sourceClass.name, speaker.name))
                << "the application did not take the microphone of class Audio/Source:\n"
                << graph.describe();
            EXPECT_FALSE(graph.feedsProcess(test::virtualMicrophoneSource, app->pid())) << graph.describe();
            run("pw-metadata 0 > " + quoted((fs::path(SORVEN_MAINWINDOW_ARTIFACTS) / "audio-defaults.txt").string()) +
                " 2>&1");
        }
        EXPECT_TRUE(withoutMicrophone()) << "the microphone that went still takes input";
    }
    EXPECT_TRUE(app->running()) << "the application ended";
}

}  // namespace
}  // namespace sorven
