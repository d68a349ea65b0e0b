// The microphone session against the test run's private PipeWire: a tone
// played into a stand-in microphone comes out as buffers stamped on the host
// clock, with the levels of that tone published first; switching devices
// (the same one, a missing one, back again) and stopping; the audio device
// list by node name.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/live/audio/AudioCaptureSession.h"
#include "kit/live/audio/AudioDevice.h"
#include "kit/live/audio/AudioLevels.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Uuid.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

std::optional<CaptureDevice> sourceNamed(PipeWireAudioNodes& nodes, const std::string& name) {
    for (const auto& node : nodes.nodes())
        if (node.isSource() && node.name == name) return captureDevice(node);
    return std::nullopt;
}

// What a session published, in order.
struct SessionPublished {
    explicit SessionPublished(AudioCaptureSession& session) {
        subscriptions.insert(session.averagePowerLevelPublisher().sink([this](const std::optional<float>& level) {
            std::lock_guard lock(mutex);
            if (level) events.push_back("level");
            lastAverage = level;
        }));
        subscriptions.insert(session.peakHoldLevelPublisher().sink([this](const std::optional<float>& level) {
            std::lock_guard lock(mutex);
            lastPeak = level;
        }));
        subscriptions.insert(session.audioSampleBufferPublisher().sink([this](const std::optional<SampleBuffer>& s) {
            if (!s) return;
            std::lock_guard lock(mutex);
            events.push_back("buffer");
            buffers.push_back(*s);
            if (lastAverage && lastPeak) levels.emplace_back(*lastAverage, *lastPeak);
        }));
        subscriptions.insert(session.selectedAudioDevicePublisher().sink([this](const auto&) {
            std::lock_guard lock(mutex);
            ++selections;
        }));
    }
    std::size_t bufferCount() {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    // Of the buffers so far: the mono samples and whether any was loud.
    std::vector<float> samples() {
        std::lock_guard lock(mutex);
        std::vector<float> all;
        for (const auto& b : buffers) {
            auto data = b.encodedData();
            const auto* f = reinterpret_cast<const float*>(data->data());
            const auto channels = b.formatDescription()->audioStreamDescription()->channelsPerFrame;
            for (std::size_t i = 0; i < data->size() / 4; i += channels) all.push_back(f[i]);
        }
        return all;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<SampleBuffer> buffers;
    std::optional<float> lastAverage, lastPeak;
    // The levels each buffer came with (average, peak).
    std::vector<std::pair<float, float>> levels;
    int selections = 0;
    CancellableSet subscriptions;
};

class AudioCaptureSessionTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
        test::configureConstantsForTests();
        nodes = PipeWireAudioNodes::connect();
        microphone = std::make_unique<test::LoopbackMicrophone>("test-mic-" + makeUuidString().substr(0, 8));
        ASSERT_TRUE(test::eventually([&] { return sourceNamed(*nodes, microphone->name).has_value(); }, 10s));
        const auto file = (folder / "tone.wav").string();
        ASSERT_TRUE(test::run("sox -q -n -r 48000 -c 1 -b 16 " + file + " synth 60 sine 440 vol 0.5"));
        tone = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"pw-cat", "-p", "--target", microphone->sinkName(), file});
        ASSERT_TRUE(tone->started());
    }

    test::TempDir folder;
    std::shared_ptr<PipeWireAudioNodes> nodes;
    std::unique_ptr<test::LoopbackMicrophone> microphone;
    std::unique_ptr<test::ChildProcess> tone;
};

TEST_F(AudioCaptureSessionTest, ATonePlayedIntoTheMicrophoneComesOutWithItsLevelsFirst) {
    AudioCaptureSession session(nodes);
    SessionPublished seen(session);
    session.switchAudioDevice(*sourceNamed(*nodes, microphone->name));
    EXPECT_EQ(session.selectedAudioDevice()->uniqueID, microphone->name);
    const auto started = HostClock::nanoseconds();
    session.startIfNotRunning();
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto samples = seen.samples();
            return samples.size() > 48000 && *std::max_element(samples.begin(), samples.end()) > 0.4f;
        },
        20s));

    std::lock_guard lock(seen.mutex);
    // Levels, then the buffer they belong to, every time.
    for (std::size_t i = 0; i + 1 < seen.events.size(); i += 2) {
        ASSERT_EQ(seen.events[i], "level") << i;
        ASSERT_EQ(seen.events[i + 1], "buffer") << i;
    }
    // A sine: its peak 3 dB over its RMS, both well above silence and below
    // full scale. A busy machine may break the tone in a buffer here and
    // there (the player or the graph running late), so the middle buffer
    // of those that carry the tone decides.
    std::vector<std::pair<float, float>> tone;
    for (const auto& level : seen.levels)
        if (level.first > -20.0f) tone.push_back(level);
    ASSERT_FALSE(tone.empty());
    std::sort(tone.begin(), tone.end(),
              [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
    const auto& middle = tone[tone.size() / 2];
    EXPECT_NEAR(middle.second - middle.first, 3.01f, 0.3f);
    EXPECT_LT(middle.second, 0.0f);
    const auto& last = seen.buffers.back();
    const auto* format = last.formatDescription()->audioStreamDescription();
    EXPECT_EQ(format->formatFlags & AudioFormatFlags::isFloat, AudioFormatFlags::isFloat);
    EXPECT_GT(format->sampleRate, 0);
    const auto stamp = last.presentationTimeStamp();
    EXPECT_EQ(stamp.timescale, MediaTime::nanosecondTimescale);
    EXPECT_GT(stamp.value, started);
    EXPECT_LT(stamp.value, HostClock::nanoseconds());
}

TEST_F(AudioCaptureSessionTest, SwitchingToTheSameToAMissingAndBackToTheDevice) {
    AudioCaptureSession session(nodes);
    SessionPublished seen(session);
    const auto device = *sourceNamed(*nodes, microphone->name);
    session.switchAudioDevice(device);
    session.startIfNotRunning();
    ASSERT_TRUE(test::eventually([&] { return seen.bufferCount() > 5; }, 20s));
    const int selections = seen.selections;

    session.switchAudioDevice(device);
    EXPECT_EQ(seen.selections, selections);  // the same device: nothing published

    CaptureDevice missing = device;
    missing.uniqueID = "no-such-source-" + makeUuidString();
    session.switchAudioDevice(missing);
    EXPECT_EQ(seen.selections, selections + 1);
    EXPECT_FALSE(session.selectedAudioDevice().has_value());
    const auto before = seen.bufferCount();
    std::this_thread::sleep_for(300ms);  // what arrives now would come from no input at all
    EXPECT_LE(seen.bufferCount(), before + 1);

    session.switchAudioDevice(device);  // not refused as "the same device"
    EXPECT_EQ(session.selectedAudioDevice()->uniqueID, device.uniqueID);
    const auto resumed = seen.bufferCount();
    EXPECT_TRUE(test::eventually([&] { return seen.bufferCount() > resumed + 5; }, 20s));

    session.stopIfRunning();
    EXPECT_FALSE(session.isRunning());
    std::this_thread::sleep_for(200ms);
    const auto stopped = seen.bufferCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen.bufferCount(), stopped);
}

TEST_F(AudioCaptureSessionTest, AudioDevicesAreTheAudioNodesByName) {
    std::vector<std::string> uids;
    for (const auto& device : AudioDevice::all(*nodes))
        if (auto uid = device.uid(*nodes)) uids.push_back(*uid);
    EXPECT_NE(std::find(uids.begin(), uids.end(), microphone->name), uids.end());
    EXPECT_NE(std::find(uids.begin(), uids.end(), microphone->sinkName()), uids.end());
    EXPECT_FALSE(AudioDevice{0xFFFFFFF0}.uid(*nodes).has_value());
}

TEST(AudioLevelsTest, TheLoudestChannelGivesEachLevel) {
    // Channel 0 constant 0.1 (-20 dB), channel 1 a square of ±0.25119 (-12 dB).
    std::vector<float> frames;
    for (int i = 0; i < 100; ++i) {
        frames.push_back(0.1f);
        frames.push_back(i % 2 ? 0.251189f : -0.251189f);
    }
    const auto levels = loudestChannelLevels(frames, 2);
    ASSERT_TRUE(levels);
    EXPECT_NEAR(levels->averagePower, -12.0f, 0.01f);
    EXPECT_NEAR(levels->peakHold, -12.0f, 0.01f);
    EXPECT_FALSE(loudestChannelLevels(frames, 0).has_value());
    EXPECT_EQ(loudestChannelLevels(std::vector<float>(8, 0.0f), 2)->averagePower, AudioLevels::floorDecibels);
}

}  // namespace
}  // namespace sorven
