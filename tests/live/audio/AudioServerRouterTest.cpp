// The audio router with stand-in sessions, registry, output, recording and
// broadcaster: the microphone rule (virtual device present or not ×
// recording × broadcasting), the per-sample path (store, broadcast, mute,
// publish), the levels with and without the device, and the choice of
// microphone when the input list changes.
#include <gtest/gtest.h>

#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Stands in for the microphone session. It keeps a running flag and a journal of device changes,
// and it sends sound only when a test calls deliver, so a test decides exactly when the router
// gets a sample.
struct StandInSession final : AudioSession {
    void startIfNotRunning() override { running = true; }
    void stopIfRunning() override { running = false; }
    bool isRunning() const override { return running; }
    // A request for the device already selected leaves no entry, so the journal counts real
    // changes and not calls. With nothing selected the comparison fails and the device is taken.
    void switchAudioDevice(const CaptureDevice& device) override {
        if (selected.get() == device) return;
        switches.push_back(device.uniqueID);
        selected.set(device);
    }
    // Letting go is written as "-", and only when a device was held. A removal with nothing
    // selected therefore leaves no trace in the journal.
    void removeAudioDevice() override {
        if (!selected.get()) return;
        switches.push_back("-");
        selected.set(std::nullopt);
    }
    std::optional<CaptureDevice> selectedAudioDevice() const override { return selected.get(); }
    AnyPublisher<std::optional<CaptureDevice>> selectedAudioDevicePublisher() const override {
        return selected.publisher();
    }
    AnyPublisher<std::optional<SampleBuffer>> audioSampleBufferPublisher() const override {
        return samples.publisher();
    }
    AnyPublisher<std::optional<float>> averagePowerLevelPublisher() const override { return average.publisher(); }
    AnyPublisher<std::optional<float>> peakHoldLevelPublisher() const override { return peak.publisher(); }

    // The levels are set before the sample, the order the live session keeps, so whoever handles
    // the sample already finds the levels that belong to it.
    void deliver(const SampleBuffer& sample, float averageLevel = -9, float peakLevel = -6) {
        average.set(averageLevel);
        peak.set(peakLevel);
        samples.set(sample);
    }

    std::atomic<bool> running{false};
    // Device identifiers in the order they were taken, with "-" for each time the device was let
    // go.
    std::vector<std::string> switches;
    Published<std::optional<CaptureDevice>> selected{std::nullopt};
    Published<std::optional<SampleBuffer>> samples{std::nullopt};
    Published<std::optional<float>> average{std::nullopt};
    Published<std::optional<float>> peak{std::nullopt};
};

// Stands in for the PipeWire registry. Editing the list tells nobody: a test must also send on
// changed before the router can be expected to look again.
struct StandInNodes final : PipeWireAudioNodes {
    std::vector<PipeWireAudioNode> nodes() override { return list; }
    std::optional<std::string> defaultSourceName() override { return defaultSource; }
    bool hasVideoSource(const std::string&) override { return false; }
    AnyPublisher<int> changes() override { return changed.eraseToAnyPublisher(); }
    PassthroughSubject<int> changed;
    std::vector<PipeWireAudioNode> list;
    std::optional<std::string> defaultSource;
};

// An output that plays nothing. Its connection flag is shared with the fixture, because the router
// owns the output and a test still has to cut the connection from outside.
struct StandInOutput final : AudioOutputUnit {
    explicit StandInOutput(std::shared_ptr<std::atomic<bool>> connected) : connected(std::move(connected)) {}
    std::uint64_t framesPlayed() const override { return 0; }
    bool isConnected() const override { return connected->load(); }
    std::shared_ptr<std::atomic<bool>> connected;
};

// One published value answers both the direct question and the publisher, so the two cannot
// disagree. Appended samples are kept in order for the tests to count and compare.
struct StandInBroadcaster final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return broadcasting.get(); }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return broadcasting.publisher(); }
    void appendAudio(const SampleBuffer& sample) override { appended.push_back(sample); }
    Published<bool> broadcasting{false};
    std::vector<SampleBuffer> appended;
};

// The name fills both text fields that identify the node. The id stays 0 until addVirtualDevice or
// makeRouter numbers the list.
PipeWireAudioNode source(const std::string& name, bool builtIn = false) {
    return {0, name, name, "Audio/Source", builtIn};
}

// Goes through the same conversion as real nodes, and the resulting uniqueID is the node's name,
// which is what the switch journals are compared with.
CaptureDevice microphone(const std::string& name, bool builtIn = false) { return captureDevice(source(name, builtIn)); }

// Copies the bytes out as floats, four bytes each: 2048 bytes give 512 values. The data must be
// present and a whole number of floats long, since every byte is copied.
std::vector<float> samplesOf(const SampleBuffer& sample) {
    const auto data = sample.encodedData();
    std::vector<float> out(data->size() / 4);
    std::memcpy(out.data(), data->data(), data->size());
    return out;
}

class AudioServerRouterTest : public testing::Test {
protected:
    // Starts without the virtual device: two microphones, of which only mic-b is built in. Tests
    // that cut the list back to two entries rely on these coming first.
    void SetUp() override {
        test::configureConstantsForTests();
        nodes->list = {source("mic-a"), source("mic-b", true)};
    }

    // Appends the device's sink and its source, then numbers the whole list from 40 by position.
    // After the two default microphones the sink gets 42 and the source 43, and adding the device
    // again after a removal gives the same ids.
    void addVirtualDevice() {
        nodes->list.push_back({0, "SorvenAudio_UID.output", "Sorven Audio", "Audio/Sink", false});
        nodes->list.push_back(source("SorvenAudio_UID.input"));
        for (std::size_t i = 0; i < nodes->list.size(); ++i) nodes->list[i].id = static_cast<std::uint32_t>(40 + i);
    }

    std::unique_ptr<AudioServerRouter> makeRouter() {
        for (std::size_t i = 0; i < nodes->list.size(); ++i) nodes->list[i].id = static_cast<std::uint32_t>(40 + i);
        AudioServerRouter::Environment environment;
        environment.halName = "Sorven Audio";
        environment.halPrefix = "Sorven Audio";
        environment.nodes = nodes;
        // The router owns the session and the fixture keeps only a raw pointer, valid as long as
        // that router lives. Tests that build several routers clear the list before each one.
        environment.makeSession = [this] {
            auto session = std::make_unique<StandInSession>();
            sessions.push_back(session.get());
            return session;
        };
        // The sink name and buffer are noted before the failure branch, so they show what was
        // asked for even when no output results. outputsMade counts successes only.
        environment.makeOutputUnit = [this](const std::string& sink, HALBuffer& buffer,
                                            std::string& error) -> std::unique_ptr<AudioOutputUnit> {
            outputSink = sink;
            halBuffer = &buffer;
            if (outputFails) {
                error = "no such sink";
                return nullptr;
            }
            ++outputsMade;
            // Each output gets a flag of its own. Storing false in outputConnected therefore cuts
            // off the newest output and leaves earlier flags alone.
            outputConnected = std::make_shared<std::atomic<bool>>(true);
            return std::make_unique<StandInOutput>(outputConnected);
        };
        environment.audioInputs = inputs.eraseToAnyPublisher();
        environment.recording = recording;
        environment.broadcaster = broadcaster;
        environment.audioIsMuted = &muted;
        environment.selectedAudioDevice = &saved;
        environment.mainQueue = &mainQueue;
        // Both queues are the same virtual executor, so device work and delayed switches run only
        // when a test advances it, on the test's own thread.
        environment.deviceQueue = &mainQueue;
        return std::make_unique<AudioServerRouter>(std::move(environment));
    }

    // The first session made since the list was last cleared. With no router built yet, at()
    // throws instead of handing out a bad reference.
    StandInSession& microphoneSession() { return *sessions.at(0); }

    test::TempDir folder;
    // The declaration order matters here: the store needs the folder, and the two settings below
    // need the store.
    DefaultsStore store{folder / "defaults.json"};
    UserDefault<bool> muted{"audioIsMuted", false, store};
    UserDefault<SelectedAudioDevice> saved{"selectedAudioDevice", std::nullopt, store};
    std::shared_ptr<StandInNodes> nodes = std::make_shared<StandInNodes>();
    std::shared_ptr<test::StandInRecording> recording = std::make_shared<test::StandInRecording>();
    std::shared_ptr<StandInBroadcaster> broadcaster = std::make_shared<StandInBroadcaster>();
    PassthroughSubject<std::vector<CaptureDevice>> inputs;
    VirtualExecutor mainQueue;
    std::vector<StandInSession*> sessions;
    std::string outputSink;
    // The buffer handed to the latest makeOutputUnit call. Tests pull from it as the device would,
    // to see what it would play.
    HALBuffer* halBuffer = nullptr;
    bool outputFails = false;
    int outputsMade = 0;
    std::shared_ptr<std::atomic<bool>> outputConnected;
};

// Runs all 16 combinations of device, recording status and broadcasting. Each is set before the
// router exists, so this checks the state it takes up on construction, while the next test covers
// later changes.
TEST_F(AudioServerRouterTest, TheMicrophoneRunsWithTheDeviceOrWhileRecordingOrBroadcasting) {
    const std::optional<RecordingStatus> statuses[] = {std::nullopt, RecordingStatus::started, RecordingStatus::ended,
                                                       RecordingStatus::failed};
    for (bool device : {false, true}) {
        for (const auto& status : statuses) {
            for (bool broadcasting : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "device " << device << ", status " << (status ? static_cast<int>(*status) : -1)
                             << ", broadcasting " << broadcasting);
                nodes->list = {source("mic-a")};
                if (device) addVirtualDevice();
                sessions.clear();
                recording->status.set(status);
                broadcaster->broadcasting.set(broadcasting);
                // A fresh watch for each combination, so that the counts below concern this router
                // alone.
                test::LogWatch log;
                auto router = makeRouter();
                // Of the statuses only started counts as recording. For example, no device, status
                // failed and no broadcast give false, while the same with a broadcast gives true.
                const bool expected = device || status == RecordingStatus::started || broadcasting;
                EXPECT_EQ(router->isMicrophoneRunning(), expected);
                EXPECT_EQ(router->isHALActive(), device);
                EXPECT_EQ(log.count("HAL found"), device ? 1 : 0);
                EXPECT_EQ(log.count("HAL not found"), device ? 0 : 1);
                // The microphone only: the virtual device's own source is
                // never captured, with or without the device.
                EXPECT_EQ(sessions.size(), 1u);
                if (device) EXPECT_EQ(outputSink, "SorvenAudio_UID.output");
            }
        }
    }
}

// The router is built while idle and then follows each change at once: no queue is advanced
// between a change and its check.
TEST_F(AudioServerRouterTest, WithoutTheDeviceRecordingAndBroadcastingStartAndStopTheMicrophone) {
    auto router = makeRouter();
    EXPECT_FALSE(router->isMicrophoneRunning());
    recording->status.set(RecordingStatus::started);
    EXPECT_TRUE(router->isMicrophoneRunning());
    recording->status.set(RecordingStatus::ended);
    EXPECT_FALSE(router->isMicrophoneRunning());
    // A stream whose key is missing: true, then at once false again.
    broadcaster->broadcasting.set(true);
    EXPECT_TRUE(router->isMicrophoneRunning());
    broadcaster->broadcasting.set(false);
    EXPECT_FALSE(router->isMicrophoneRunning());
    // Ending a recording while broadcasting leaves the microphone on.
    broadcaster->broadcasting.set(true);
    recording->status.set(RecordingStatus::started);
    recording->status.set(RecordingStatus::ended);
    EXPECT_TRUE(router->isMicrophoneRunning());
}

// The sink is in the list, but making its output fails. The router must then behave as if the
// device were absent, so the microphone stays off with nothing recording or broadcasting.
TEST_F(AudioServerRouterTest, AnOutputThatCannotStartLeavesTheRouterWithoutTheDevice) {
    addVirtualDevice();
    outputFails = true;
    test::LogWatch log;
    auto router = makeRouter();
    EXPECT_EQ(log.count("Error setting up HAL output unit: no such sink"), 1);
    EXPECT_EQ(log.count("HAL not found"), 1);
    EXPECT_FALSE(router->isHALActive());
    EXPECT_FALSE(router->isMicrophoneRunning());
}

// With or without the device, the broadcast's sound is the microphone's:
// never what the device gives back, which holds whatever else plays into it.
TEST_F(AudioServerRouterTest, TheMicrophoneGoesToTheDeviceAndIsTheBroadcastsSoundAndTheLevelsMove) {
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "with the device" : "without the device");
        nodes->list = {source("mic-a")};
        if (device) addVirtualDevice();
        sessions.clear();
        // Cleared so that the pass without the device can prove no output was asked for. The
        // pointer from the first pass would otherwise remain.
        halBuffer = nullptr;
        // The previous pass ends with broadcasting on and one sample appended, and both would
        // spoil the checks of this one.
        broadcaster->broadcasting.set(false);
        broadcaster->appended.clear();
        auto router = makeRouter();
        // The checks follow without advancing the queue, so the router must store, publish and
        // buffer the sample within this call.
        microphoneSession().deliver(test::floatSample(std::vector<float>(512, 0.25f), 44100), -20, -18);
        ASSERT_TRUE(router->sampleBuffer());
        EXPECT_EQ(samplesOf(*router->sampleBuffer()), std::vector<float>(512, 0.25f));
        EXPECT_TRUE(broadcaster->appended.empty());
        EXPECT_EQ(router->averagePowerLevel(), -20.0f);
        EXPECT_EQ(router->peakHoldLevel(), -18.0f);
        if (device) {
            ASSERT_TRUE(halBuffer);
            // Filled with 1.0 beforehand, so that any frame the pull failed to write would show.
            // The size given is in bytes: 512 mono floats make 2048.
            std::vector<float> played(512, 1.0f);
            AudioOutputBuffer destination{played.data(), 2048};
            halBuffer->pull(512, {&destination, 1});
            EXPECT_EQ(played, std::vector<float>(512, 0.25f));
        } else {
            EXPECT_EQ(halBuffer, nullptr);
        }
        broadcaster->broadcasting.set(true);
        // A different rate and length from the first sample. The broadcast must get these 64
        // values as they came, and exactly one sample, since the first arrived before broadcasting
        // began.
        microphoneSession().deliver(test::floatSample(std::vector<float>(64, 0.1f), 48000));
        ASSERT_EQ(broadcaster->appended.size(), 1u);
        EXPECT_EQ(samplesOf(broadcaster->appended[0]), std::vector<float>(64, 0.1f));
        // No second session was opened to capture what the device gives back.
        EXPECT_EQ(sessions.size(), 1u);
    }
}

TEST_F(AudioServerRouterTest, MuteZeroesTheSamplesButNotTheLevels) {
    addVirtualDevice();
    auto router = makeRouter();
    muted.setWrappedValue(true);
    const auto sample = test::floatSample(std::vector<float>(512, 0.25f), 44100);
    // Mute was switched on after the router was built, so the setting must be honoured for each
    // arriving sample and not just read at the start.
    microphoneSession().deliver(sample, -12, -9);
    ASSERT_TRUE(router->sampleBuffer());
    EXPECT_EQ(samplesOf(*router->sampleBuffer()), std::vector<float>(512, 0.0f));
    // The sample is shared with the session, so the router has to silence a copy and not the data
    // it was given.
    EXPECT_EQ(samplesOf(sample), std::vector<float>(512, 0.25f));  // the session's own copy is untouched
    std::vector<float> played(512, 1.0f);
    AudioOutputBuffer destination{played.data(), 2048};
    halBuffer->pull(512, {&destination, 1});
    EXPECT_EQ(played, std::vector<float>(512, 0.0f));
    EXPECT_EQ(router->averagePowerLevel(), -12.0f);
    EXPECT_EQ(router->peakHoldLevel(), -9.0f);

    // Nothing to silence: nothing published.
    auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(44100, 1, true));
    // A valid sample with a format but no data and a count of zero. Mute is still on at this
    // point.
    auto empty = SampleBuffer::make(std::nullopt, std::move(format).value(), 0, {});
    ASSERT_TRUE(empty.ok());
    int published = 0;
    // The muted sample above was already published, so a count of 0 also requires that subscribing
    // does not replay it.
    auto watch = router->sampleBufferPublisher().sink([&](const auto&) { ++published; });
    microphoneSession().deliver(*empty);
    EXPECT_EQ(published, 0);
}

TEST_F(AudioServerRouterTest, TheMicrophoneIsChosenWhenTheInputListChanges) {
    const std::string virtualSource = "SorvenAudio_UID.input";
    // One situation when the list changes: what the session holds, what the user picked, the
    // system's default, and the list sent. The two switch lists are what the session's journal
    // must show before and after the delay.
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> saved;
        std::optional<std::string> systemDefault;
        std::vector<std::string> list;  // "!" marks a built-in microphone
        std::vector<std::string> switchesAtOnce;
        // Only the switches that the delay adds. They are joined to switchesAtOnce for the final
        // check.
        std::vector<std::string> switchesAfterASecond;
    };
    // The saved microphone and the system's default are looked up among the system's nodes, not in
    // the list sent. In the case with "absent" saved, only mic-a is sent, yet mic-b is taken
    // because it is the default and the system has it.
    const Case cases[] = {
        {"the current one still listed stays", "mic-a", std::nullopt, "mic-b", {"mic-a", "mic-b"}, {}, {}},
        {"the saved one stays", "mic-b", "mic-b", "mic-a", {"mic-a", "mic-b"}, {}, {}},
        // The user's pick, back while a fallback is used, is taken again.
        {"a fallback gives way to the saved one, after a second",
         "mic-a",
         "mic-b",
         "mic-a",
         {"mic-a", "mic-b"},
         {},
         {"mic-b"}},
        // "-": the session let go of its device.
        {"the saved one, after a second", "gone", "mic-b", "mic-a", {"mic-a"}, {"-"}, {"mic-b"}},
        // Kept, it would show as the microphone and be passed over when back.
        {"a current one that went is let go", "gone", std::nullopt, std::nullopt, {}, {"-"}, {}},
        {"the system's default", std::nullopt, std::nullopt, "mic-b", {"mic-a", "mic-b"}, {"mic-b"}, {}},
        {"a saved one the system lacks counts as none", std::nullopt, "absent", "mic-b", {"mic-a"}, {"mic-b"}, {}},
        {"the first built-in one", std::nullopt, std::nullopt, std::nullopt, {"mic-a", "!mic-b"}, {"mic-b"}, {}},
        {"else the first one", std::nullopt, std::nullopt, std::nullopt, {"mic-a", "mic-b"}, {"mic-a"}, {}},
        {"an empty list changes nothing", std::nullopt, std::nullopt, std::nullopt, {}, {}, {}},
        // The virtual device's own source would play itself back into itself.
        {"the virtual device as the system's default is passed over",
         std::nullopt,
         std::nullopt,
         virtualSource,
         {"mic-a", "!mic-b"},
         {"mic-b"},
         {}},
        {"the virtual device alone is no microphone", std::nullopt, std::nullopt, virtualSource, {}, {}, {}},
        {"a saved virtual device counts as none", std::nullopt, virtualSource, "mic-a", {"mic-b"}, {"mic-a"}, {}},
        {"a listed virtual device is passed over",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {virtualSource, "mic-b"},
         {"mic-b"},
         {}},
        {"a current virtual device is left",
         virtualSource,
         std::nullopt,
         std::nullopt,
         {virtualSource, "mic-a"},
         {"-", "mic-a"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions.clear();
        // The same four nodes for every case, whatever list is sent. "absent" is left out on
        // purpose, so a saved choice of that name cannot be found.
        nodes->list = {source("mic-a"), source("mic-b"), source("gone"), source(virtualSource)};
        nodes->defaultSource = c.systemDefault;
        saved.setWrappedValue(c.saved ? SelectedAudioDevice::make(*c.saved, *c.saved) : std::nullopt);
        auto router = makeRouter();
        auto& session = microphoneSession();
        // Set on the session directly, since the router would refuse the virtual device that one
        // case starts with. The journal is then cleared, so that this setup does not count as a
        // switch.
        if (c.current) session.switchAudioDevice(microphone(*c.current));
        session.switches.clear();

        std::vector<CaptureDevice> list;
        for (const auto& name : c.list)
            list.push_back(name.starts_with("!") ? microphone(name.substr(1), true) : microphone(name));
        inputs.send(list);
        EXPECT_EQ(session.switches, c.switchesAtOnce);
        // Stopping one millisecond short and then adding it pins the delay: a delayed switch must
        // not come at 999 ms and must have come at 1000 ms.
        mainQueue.advance(999ms);
        EXPECT_EQ(session.switches, c.switchesAtOnce);
        mainQueue.advance(1ms);
        // For the case that waits for the saved one, {"-"} and {"mic-b"} join to {"-", "mic-b"}:
        // the lost device is let go at once and the saved one taken a second later.
        auto expected = c.switchesAtOnce;
        expected.insert(expected.end(), c.switchesAfterASecond.begin(), c.switchesAfterASecond.end());
        EXPECT_EQ(session.switches, expected);
        // Falling back to another microphone must not overwrite the user's pick, or there would be
        // nothing to return to when it comes back.
        EXPECT_EQ(saved.wrappedValue() ? std::optional(saved.wrappedValue()->uniqueID) : std::nullopt, c.saved);
    }
}

TEST_F(AudioServerRouterTest, AskingForTheVirtualDeviceLeavesTheMicrophoneAsItWas) {
    addVirtualDevice();
    auto router = makeRouter();
    router->switchInputDevice(microphone("mic-a"));
    // By its source's identifier, or by a name that begins with the prefix.
    auto renamed = microphone("other-host.input");
    // The identifier is unlike the virtual device's, so only the prefix of the name can cause the
    // refusal.
    renamed.localizedName = "Sorven Audio (second)";
    for (const auto& device : {microphone("SorvenAudio_UID.input"), renamed}) {
        router->switchInputDevice(device);
        // The journal still holds the one switch made at the start: the refused request neither
        // replaced mic-a nor let it go in passing.
        EXPECT_EQ(microphoneSession().switches, std::vector<std::string>{"mic-a"}) << device.uniqueID;
        EXPECT_EQ(router->inputDevice()->uniqueID, "mic-a");
    }
}

// The virtual device's host is a program of its own: it starts after the
// application, ends, is started again, and PipeWire itself restarts (every
// node made anew, the output's connection lost).
TEST_F(AudioServerRouterTest, TheDeviceIsTakenWheneverItAppearsAndLetGoWhenItGoes) {
    test::LogWatch log;
    auto router = makeRouter();
    std::vector<bool> announced;
    auto watch = router->isHALActivePublisher().sink([&](const bool& active) { announced.push_back(active); });
    EXPECT_FALSE(router->isHALActive());
    EXPECT_FALSE(router->isMicrophoneRunning());
    // Sends the change and then runs whatever is due on the queue without moving the clock.
    const auto listChanges = [&] {
        nodes->changed.send(1);
        mainQueue.advance(0ms);
    };

    // Started after the application.
    addVirtualDevice();
    // The sink gets id 42 here, the number the later steps depend on.
    listChanges();
    EXPECT_TRUE(router->isHALActive());
    EXPECT_TRUE(router->isMicrophoneRunning());
    EXPECT_EQ(outputsMade, 1);
    EXPECT_EQ(outputSink, "SorvenAudio_UID.output");
    // Another device comes: the output stays.
    nodes->list.push_back(source("mic-c"));
    listChanges();
    // The sink still has id 42 and its output is connected, so there is no reason to build a new
    // one.
    EXPECT_EQ(outputsMade, 1);

    // Ended: let go, and the microphone stops with it.
    nodes->list.resize(2);
    // Cutting the list to two entries removes the sink, its source and mic-c together. Nothing is
    // recording or broadcasting, so only the device was keeping the microphone on.
    listChanges();
    EXPECT_FALSE(router->isHALActive());
    EXPECT_FALSE(router->isMicrophoneRunning());
    EXPECT_EQ(log.count("HAL lost"), 1);

    // Back with new nodes; then made anew between two looks (a new sink
    // id); then PipeWire restarted under a sink of the same id (the stream
    // says it lost its connection).
    addVirtualDevice();
    listChanges();
    // The sink returns under its old id 42. A new output is made all the same, because the earlier
    // one was let go when the device went.
    EXPECT_EQ(outputsMade, 2);
    // The names stay and the ids move, the sink's from 42 to 142, so a comparison by name alone
    // would miss that the node was replaced.
    for (auto& node : nodes->list) node.id += 100;
    listChanges();
    EXPECT_EQ(outputsMade, 3);
    // Now the list is unchanged, and the lost connection is the only sign that the output must be
    // made again.
    outputConnected->store(false);
    listChanges();
    EXPECT_EQ(outputsMade, 4);
    EXPECT_TRUE(router->isHALActive());
    EXPECT_TRUE(router->isMicrophoneRunning());
    // Counts the two replacements made while the device was held, by new id and by lost
    // connection. The return after a loss is not among them.
    EXPECT_EQ(log.count("HAL set up again"), 2);
    // The first value comes from subscribing. The two replacements add none, so to a subscriber
    // the device stayed active throughout.
    EXPECT_EQ(announced, (std::vector<bool>{false, true, false, true}));

    // The new output plays the microphone.
    microphoneSession().deliver(test::floatSample(std::vector<float>(512, 0.25f), 44100));
    std::vector<float> played(512, 1.0f);
    AudioOutputBuffer destination{played.data(), 2048};
    // halBuffer was noted again when the fourth output was made, so this pull reads what the
    // output now in use would play.
    halBuffer->pull(512, {&destination, 1});
    EXPECT_EQ(played, std::vector<float>(512, 0.25f));
}

}  // namespace
}  // namespace sorven
