// Microphones from the test run's private PipeWire: an audio source node
// appears in the list under its node name, one named like the virtual audio
// device does not, and removing the node republishes the lists. Video
// sources are known by their node names while they are there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

struct NoCameras final : CameraDiscovery {
    std::vector<CaptureDevice> devices() override { return {}; }
    AnyPublisher<int> changes() override { return AnyPublisher<int>::never(); }
};

// A source node made with pw-cli, destroyed again with it.
struct SourceNode {
    SourceNode(const std::string& name, const std::string& description) : name(name) {
        const auto command = "pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
                             " node.description=\"" + description +
                             "\" media.class=Audio/Source audio.position=[MONO] session.suspend-timeout-seconds=0 "
                             "object.linger=true }' >/dev/null";
        created = std::system(command.c_str()) == 0;
    }
    ~SourceNode() {
        if (created) std::system(("pw-cli destroy " + name + " >/dev/null 2>&1").c_str());
    }
    std::string name;
    bool created = false;
};

bool hasMicrophone(const std::vector<CaptureDevice>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uniqueID == id; });
}

TEST(PipeWireMicrophonesTest, AudioSourcesAreListedByNodeNameWithoutTheVirtualDevice) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
    CaptureDeviceBrowser browser(MicrophoneDiscovery::pipeWire(PipeWireAudioNodes::shared()),
                                 std::make_shared<NoCameras>(), "Sorven Audio");
    std::mutex mutex;
    std::vector<CaptureDevice> latest;
    int publications = 0;
    auto watched = browser.audioInputsPublisher().sink([&](const auto& list) {
        std::lock_guard lock(mutex);
        latest = list;
        ++publications;
    });
    auto current = [&] {
        std::lock_guard lock(mutex);
        return latest;
    };
    const auto suffix = makeUuidString().substr(0, 8);
    auto microphone = std::make_unique<SourceNode>("test-mic-" + suffix, "Test Microphone");
    SourceNode virtualDevice("sorven-virtual-" + suffix, "Sorven Audio Device");
    ASSERT_TRUE(microphone->created && virtualDevice.created);
    ASSERT_TRUE(test::eventually([&] { return hasMicrophone(current(), microphone->name); }, std::chrono::seconds(10)));
    const auto list = current();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.uniqueID == microphone->name; });
    EXPECT_EQ(it->localizedName, "Test Microphone");
    EXPECT_EQ(it->mediaType, CaptureMediaType::audio);
    EXPECT_EQ(it->backend, CaptureDevice::Backend::pipewire);
    EXPECT_FALSE(hasMicrophone(list, virtualDevice.name));

    const auto name = microphone->name;
    microphone.reset();
    ASSERT_TRUE(test::eventually([&] { return !hasMicrophone(current(), name); }, std::chrono::seconds(10)));
}

// The registry also follows video sources by node name (the application
// follows the virtual camera's so): one is known while it is there, and its
// coming and going are announced; no microphone is made of it.
TEST(PipeWireMicrophonesTest, AVideoSourceIsKnownByItsNodeNameWhileItIsThere) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
    const auto nodes = PipeWireAudioNodes::shared();
    std::atomic<int> changes{0};
    auto watched = nodes->changes().sink([&](const int&) { ++changes; });
    const auto name = "test-camera-" + makeUuidString().substr(0, 8);
    EXPECT_FALSE(nodes->hasVideoSource(name));
    {
        test::ToolProcess camera("/usr/bin/env", {"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!",
                                                  "video/x-raw,format=NV12,width=320,height=240,framerate=30/1", "!",
                                                  "pipewiresink", "mode=provide",
                                                  "stream-properties=props,media.class=Video/Source,node.name=" + name +
                                                      ",session.suspend-timeout-seconds=0"});
        ASSERT_TRUE(test::eventually([&] { return nodes->hasVideoSource(name); }, std::chrono::seconds(20)));
        EXPECT_GT(changes.load(), 0);
        EXPECT_FALSE(nodes->hasVideoSource(name + "-other"));
        for (const auto& node : nodes->nodes()) EXPECT_NE(node.name, name);
        changes = 0;
    }
    EXPECT_TRUE(
        test::eventually([&] { return !nodes->hasVideoSource(name) && changes > 0; }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace sorven
