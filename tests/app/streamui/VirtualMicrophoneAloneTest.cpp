// The virtual microphone on a desktop with no other microphone (the test
// run's private PipeWire has no sound card), with the audio controls, the
// stream sheet and the audio router wired as the application wires them:
// the system's default input is then the virtual microphone itself, and it
// must never become the microphone, or everything played into it would
// circulate for ever. A tone played into it is heard once at its source and
// is gone soon after it ends; the controls say there is no microphone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <cstdlib>
#include <regex>

#include "app/streamui/AudioControlsEnvironment.h"
#include "app/streamui/AudioInputPicker.h"
#include "app/streamui/AudioView.h"
#include "app/streamui/StreamView.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::streamui {
namespace {

using namespace std::chrono_literals;
using test::pumpUntil;

constexpr const char* sinkName = "SorvenAudio_UID.output";
constexpr const char* sourceName = "SorvenAudio_UID.input";
constexpr int rate = 44100;

bool hasNode(PipeWireAudioNodes& nodes, const std::string& name) {
    for (const auto& node : nodes.nodes())
        if (node.name == name) return true;
    return false;
}

std::uint32_t nodeID(PipeWireAudioNodes& nodes, const std::string& name) {
    for (const auto& node : nodes.nodes())
        if (node.name == name) return node.id;
    return 0;
}

std::uintmax_t fileSize(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

// sox's RMS amplitude of `length` samples from `start` on; -1 when sox
// could not tell.
double rms(const std::filesystem::path& file, std::uintmax_t start, std::uintmax_t length) {
    const auto stats = test::shellOutput("sox '" + file.string() + "' -n trim " + std::to_string(start) + "s " +
                                         std::to_string(length) + "s stat 2>&1");
    std::smatch match;
    if (!std::regex_search(stats, match, std::regex(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))"))) return -1;
    return std::stod(match[1]);
}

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

    test::TempDir dir;
};

TEST_F(VirtualMicrophoneAlone, ItIsNeverItsOwnMicrophoneAndAToneIntoItDiesAway) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    auto nodes = PipeWireAudioNodes::shared();
    for (const auto& node : nodes->nodes())
        ASSERT_FALSE(node.isSource()) << "this test needs a PipeWire without microphones; found " << node.name;

    test::ToolProcess host((test::binaryDirectory() / "sorven-audio-host").string(), {});
    ASSERT_TRUE(host.running());
    ASSERT_TRUE(test::eventually([&] { return hasNode(*nodes, sinkName) && hasNode(*nodes, sourceName); }, 20s));
    // The session manager restores what an earlier run set on nodes of these names.
    for (const char* name : {sinkName, sourceName}) {
        const auto id = std::to_string(nodeID(*nodes, name));
        test::shellOutput("wpctl set-mute " + id + " 0; wpctl set-volume " + id + " 1.0");
    }
    // What the fault needs: the only source, so the system's default input.
    ASSERT_TRUE(
        test::eventually([&] { return nodes->defaultSourceName() == std::optional<std::string>(sourceName); }, 20s))
        << "the session manager never made the virtual microphone the default input";

    // The controls and the sheet create the router, as in the main window.
    std::unique_ptr<AudioView> controls(make<AudioView>(AudioControlsEnvironment::standard()));
    std::unique_ptr<StreamView> sheet(make<StreamView>(StreamView::Environment::standard(), false, "", nullptr));
    sheet->show();
    auto& router = AudioServerRouter::shared();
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

    // A second of tone, recorded at the virtual microphone's source from
    // before it starts until three seconds after the player has drained.
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 48000 -c 1 -b 16 '" + tone.string() + "' synth 1 sine 440 vol 0.5").c_str()),
              0);
    const auto recording = dir / "recorded.wav";
    test::ToolProcess recorder("/usr/bin/env", {"pw-record", "--target", sourceName, "--rate", std::to_string(rate),
                                                "--channels", "1", "--format", "f32", recording.string()});
    const std::uintmax_t bytesPerSecond = rate * sizeof(float);
    ASSERT_TRUE(pumpUntil([&] { return fileSize(recording) > bytesPerSecond / 2; }, 30s)) << "nothing recorded";
    test::ToolProcess player("/usr/bin/env", {"pw-play", "--target", sinkName, tone.string()});
    ASSERT_TRUE(pumpUntil([&] { return player.waitForExit(10ms).has_value(); }, 60s));
    ASSERT_EQ(player.waitForExit(), 0);
    const auto sizeAtEnd = fileSize(recording);
    ASSERT_TRUE(pumpUntil([&] { return fileSize(recording) >= sizeAtEnd + 3 * bytesPerSecond; }, 60s));
    recorder.stop();

    const auto total = std::stoull(test::shellOutput("soxi -s '" + recording.string() + "'"));
    const auto grownSince = (fileSize(recording) - sizeAtEnd) / sizeof(float);
    ASSERT_GT(total, grownSince);
    const auto end = total - grownSince;  // where the player had drained
    // Heard once: in the second before the player ended.
    EXPECT_GT(rms(recording, end > rate ? end - rate : 0, rate), 0.1) << "the tone never reached the source";
    // Then gone: nothing plays it back into the device.
    EXPECT_LT(rms(recording, end + 2 * rate, rate / 2), 0.005) << "the tone still circulates 2 s after it ended";
}

}  // namespace
}  // namespace sorven::streamui
