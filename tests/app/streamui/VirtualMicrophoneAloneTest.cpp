// The virtual microphone on a desktop with no other microphone (the test
// run's private PipeWire has no sound card), with the audio controls, the
// stream sheet and the audio router wired as the application wires them:
// the system's default input is then the virtual microphone itself, and it
// must never become the microphone, or everything played into it would
// circulate for ever. A tone played into it is heard once at its source and
// is gone soon after it ends; the controls say there is no microphone.
// Beside it, the user's pick: unplugged while another microphone is there,
// it gives way to that one, and is taken again once plugged back; the
// stream sheet opened meanwhile shows what is used and stores nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <cstdlib>

#include "app/main/presenter/EventTracking.h"
#include "app/streamui/AudioControlsEnvironment.h"
#include "app/streamui/AudioInputPicker.h"
#include "app/streamui/AudioView.h"
#include "app/streamui/StreamView.h"
#include "app/support/HangDeadline.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/Keychain.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/wiring/Engine.h"
#include "live/capture/ToneThroughTheVirtualMicrophone.h"
#include "support/FreshSessionManager.h"
#include "support/PipeWireGraph.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::streamui {
namespace {

using namespace std::chrono_literals;
using test::pumpUntil;

class VirtualMicrophoneAlone : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application's settings, kept in this run's own folders.
        static test::TempDir home;
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const auto folder = home / variable;
            std::filesystem::create_directories(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        test::configureConstantsForTests();
    }

    // The controls and the sheet on the parts the main window hands them,
    // from the application's engine (its live pictures and thumbnails left
    // out), made on the main loop as the application makes it.
    struct Application {
        const MainLoop::HostScope mainLoopHost;
        Engine engine{
            Engine::Options::only({Engine::Part::recordings, Engine::Part::timelines, Engine::Part::broadcaster,
                                   Engine::Part::devices, Engine::Part::audioRouter})};
        mainscreen::EventTracking events;
        StreamLogTap log;
        const StreamServices services{
            .main = MainLoop::shared(),
            .devices = engine.devices(),
            .audioRouter = engine.audioRouter(),
            .timelines = engine.timelines(),
            .broadcaster = engine.broadcaster(),
            .keychain = Keychain::shared(),
            .log = log,
            .events = events,
        };
        std::unique_ptr<StreamView> openSheet() {
            std::unique_ptr<StreamView> sheet(
                make<StreamView>(StreamView::Environment::standard(services), false, "", nullptr));
            sheet->show();
            return sheet;
        }
    };

    test::TempDir dir;
};

TEST_F(VirtualMicrophoneAlone, ItIsNeverItsOwnMicrophoneAndAToneIntoItDiesAway) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    // Whatever ran on this PipeWire before may have left the session manager
    // unable to link new nodes; the host's must be linked.
    ASSERT_TRUE(test::restartSessionManager(test::kHangDeadline)) << "the session manager did not start again";
    auto nodes = PipeWireAudioNodes::shared();
    for (const auto& node : nodes->nodes())
        ASSERT_FALSE(node.isSource()) << "this test needs a PipeWire without microphones; found " << node.name;

    test::ToolProcess host((test::binaryDirectory() / "sorven-audio-host").string(), {});
    ASSERT_TRUE(host.running());
    const auto problem = test::virtualMicrophoneAloneAndDefault(*nodes);
    ASSERT_TRUE(problem.empty()) << problem;

    Application application;
    std::unique_ptr<AudioView> controls(make<AudioView>(AudioControlsEnvironment::standard(application.services)));
    const auto sheet = application.openSheet();
    auto& router = application.services.audioRouter;
    ASSERT_TRUE(router.isHALActive());
    ASSERT_TRUE(pumpUntil([&] {
        const auto actions = controls->contextMenu()->actions();
        return actions.size() == 3 && actions[2]->text() == AudioView::noMicrophoneTitle;
    })) << "the audio menu does not say there is no microphone";
    EXPECT_FALSE(controls->buttonMicrophone()->isEnabled());
    EXPECT_TRUE(pumpUntil([&] { return !sheet->audioWarningRow()->isHidden(); }))
        << "the sheet does not warn that there is no microphone";
    EXPECT_FALSE(router.inputDevice().has_value()) << "the router took " << router.inputDevice()->uniqueID;
    EXPECT_EQ(sheet->audioInputPicker()->count(), 0);
    EXPECT_FALSE(sheet->audioInputPicker()->selectedAudioDevice().has_value())
        << "the picker shows " << sheet->audioInputPicker()->selectedAudioDevice()->uniqueID;

    const auto tone = test::playToneThroughTheVirtualMicrophone(dir.path(), pumpUntil);
    EXPECT_GT(tone.whilePlaying, 0.1) << "the tone never reached the source";
    EXPECT_LT(tone.twoSecondsAfter, 0.005) << "the tone still circulates 2 s after it ended";
}

TEST_F(VirtualMicrophoneAlone, APickedMicrophonePluggedBackIsTakenAgainAndOpeningTheSheetStoresNothing) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    const std::string pickedName = "sorven-test-picked-mic", otherName = "sorven-test-usb-mic";
    const std::string microphoneClass =
        "factory.name=support.null-audio-sink media.class=Audio/Source/Virtual audio.position=[MONO]";
    auto& saved = PersistentSettings::selectedAudioDevice();
    saved.setWrappedValue(SelectedAudioDevice::make(pickedName, "Virtual Mic"));
    const auto savedID = [&] { return saved.wrappedValue() ? saved.wrappedValue()->uniqueID : std::string("none"); };
    const test::StandInDevice other(otherName, microphoneClass);
    auto picked = std::make_unique<test::StandInDevice>(pickedName, microphoneClass);

    Application application;
    auto& router = application.services.audioRouter;
    const auto uses = [&](const std::string& name) {
        return pumpUntil([&] { return router.inputDevice() && router.inputDevice()->uniqueID == name; });
    };
    ASSERT_TRUE(uses(pickedName)) << "the saved microphone was not taken";

    // Unplugged: the other one is used meanwhile, and shown by the sheet,
    // which stores nothing.
    picked.reset();
    EXPECT_TRUE(uses(otherName)) << "the other microphone was not taken in its place";
    {
        const auto sheet = application.openSheet();
        EXPECT_TRUE(pumpUntil([&] {
            const auto shown = sheet->audioInputPicker()->selectedAudioDevice();
            return shown && shown->uniqueID == otherName;
        })) << "the sheet does not show the microphone in use";
        EXPECT_EQ(savedID(), pickedName) << "opening the sheet stored the fallback";
    }

    // Plugged back, with the other one still there: taken again.
    picked = std::make_unique<test::StandInDevice>(pickedName, microphoneClass);
    EXPECT_TRUE(uses(pickedName)) << "the picked microphone, plugged back, was not taken again";
    EXPECT_EQ(savedID(), pickedName);
    saved.setWrappedValue(std::nullopt);
}

}  // namespace
}  // namespace sorven::streamui
