// The device lists: which devices are kept, republishing on device notices
// (microphones first), the virtual-camera filters (also on the loopback
// device the camera host feeds, as discovery finds it), and fake cameras
// plugged in and out through the real camera discovery.
#include <gtest/gtest.h>

#include <mutex>

#include "kit/core/Constants.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

CaptureDevice device(std::string id, std::string name, CaptureMediaType type, bool connected = true) {
    CaptureDevice d;
    d.uniqueID = std::move(id);
    d.localizedName = std::move(name);
    d.mediaType = type;
    d.isConnected = connected;
    return d;
}

template <class Base>
class StandInDiscovery final : public Base {
public:
    // Returns a copy made under the lock, so a caller on another thread never sees a list half
    // replaced.
    std::vector<CaptureDevice> devices() override {
        std::lock_guard lock(mutex);
        return list;
    }
    AnyPublisher<int> changes() override { return changesSubject.eraseToAnyPublisher(); }
    void set(std::vector<CaptureDevice> devices) {
        {
            std::lock_guard lock(mutex);
            list = std::move(devices);
        }
        // Sent after the lock is released: a subscriber that answers the notice by calling
        // devices() on this thread would otherwise lock the same mutex twice and hang.
        changesSubject.send(1);
    }

    // Public so that a test can change the list without a notice, or send a notice without a
    // change; set() does both in order.
    std::mutex mutex;
    std::vector<CaptureDevice> list;
    PassthroughSubject<int> changesSubject;
};
using Microphones = StandInDiscovery<MicrophoneDiscovery>;
using Cameras = StandInDiscovery<CameraDiscovery>;

// Keeps the order of the list, so the comparisons below check order as well as content.
std::vector<std::string> ids(const std::vector<CaptureDevice>& devices) {
    std::vector<std::string> result;
    for (const auto& d : devices) result.push_back(d.uniqueID);
    return result;
}

class CaptureDeviceBrowserTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, as the tests read identifiers from
    // Constants::conditionalConstants().
    static void SetUpTestSuite() { test::configureConstantsForTests(); }
};

TEST_F(CaptureDeviceBrowserTest, KeepsConnectedDevicesAndDropsTheVirtualMicrophoneByItsSourceOrNamePrefix) {
    const auto audio = CaptureMediaType::audio, video = CaptureMediaType::video;
    auto microphones = std::make_shared<Microphones>();
    auto cameras = std::make_shared<Cameras>();
    // Filled before the browser exists, so neither the lock nor a notice is needed: the browser
    // has read both lists by the time its constructor returns.
    microphones->list = {device("a", "Sorven Audio Device", audio),                      // the virtual microphone
                         device("SorvenAudio_UID.input", "Renamed by the user", audio),  // its host's source
                         device("b", "USB Microphone", audio),
                         device("c", "My Sorven Audio", audio),  // the prefix further in
                         device("d", "sorven audio (lower case)", audio),
                         device("e", "Sorven Audio 2", audio, false),
                         device("f", "Headset", audio, false)};
    const auto dal = Constants::conditionalConstants().DALuniqueID;
    cameras->list = {device("cam", "Webcam", video), device(dal, "Sorven Camera", video),
                     device("gone", "Old Webcam", video, false)};
    CaptureDeviceBrowser browser(microphones, cameras, Constants::conditionalConstants().HALprefix,
                                 Constants::conditionalConstants().HALname);
    // "a" goes by its name and the second entry by its ID, though the user renamed it. "c" and "d"
    // stay because the prefix counts only at the start of the name and in its exact case. "e" and
    // "f" go because they are not connected.
    EXPECT_EQ(ids(browser.audioInputs()), (std::vector<std::string>{"b", "c", "d"}));
    // The virtual camera stays in the list itself.
    EXPECT_EQ(ids(browser.videoInputs()), (std::vector<std::string>{"cam", dal}));
}

TEST_F(CaptureDeviceBrowserTest, ADeviceNoticeRepublishesBothListsMicrophonesFirst) {
    auto microphones = std::make_shared<Microphones>();
    auto cameras = std::make_shared<Cameras>();
    CaptureDeviceBrowser browser(microphones, cameras, "Sorven Audio");
    // Guards `order`, which the sinks write and the test reads while it waits; a publication may
    // come from another thread.
    std::mutex mutex;
    std::vector<std::string> order;
    // Each subscription is given the current list at once, which accounts for the first two
    // entries, "audio:0" and "video:0".
    auto audio = browser.audioInputsPublisher().sink([&](const auto& list) {
        std::lock_guard lock(mutex);
        order.push_back("audio:" + std::to_string(list.size()));
    });
    auto video = browser.videoInputsPublisher().sink([&](const auto& list) {
        std::lock_guard lock(mutex);
        order.push_back("video:" + std::to_string(list.size()));
    });
    {
        // Changes the list directly, so that the notice below is the only thing that makes the
        // browser read it again.
        std::lock_guard lock(cameras->mutex);
        cameras->list = {device("cam", "Webcam", CaptureMediaType::video)};
    }
    cameras->changesSubject.send(1);  // a camera was connected
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() == 4;
    }));
    // Even the list that did not change is published again.
    EXPECT_EQ(order, (std::vector<std::string>{"audio:0", "video:0", "audio:0", "video:1"}));

    microphones->set({device("mic", "USB Microphone", CaptureMediaType::audio)});
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        // Four entries so far and one more for each list. The camera count stays at 1, yet it is
        // published again after the microphones.
        return order.size() == 6;
    }));
    EXPECT_EQ(order[4], "audio:1");
    EXPECT_EQ(order[5], "video:1");
}

TEST_F(CaptureDeviceBrowserTest, FiltersDropTheVirtualCameraOfThisBuildOrOfEveryBuild) {
    using Constants = sorven::Constants;
    const std::string debug(Constants::rawValue(Constants::DALUniqueID::debug));
    const std::string staging(Constants::rawValue(Constants::DALUniqueID::staging));
    const std::string prod(Constants::rawValue(Constants::DALUniqueID::prod));
    const std::string current = Constants::conditionalConstants().DALuniqueID;
    const auto v = CaptureMediaType::video;
    // `in` goes through both filters. The other two are what should be left by the filter for this
    // build's virtual camera and by the one for the virtual cameras of every build.
    struct Row {
        std::vector<std::string> in;
        std::vector<std::string> thisBuild;
        std::vector<std::string> everyBuild;
    };
    // Relies on the ID having at least one capital letter; otherwise this would equal `current`
    // and the last row would expect the wrong result.
    std::string lowerCase = current;
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), ::tolower);
    const Row rows[] = {
        {{}, {}, {}},
        {{"a", debug, "b", staging, prod, "c"}, {}, {"a", "b", "c"}},  // this build's: all but `current`
        {{current, "a"}, {"a"}, {"a"}},
        {{lowerCase, "a"}, {lowerCase, "a"}, {lowerCase, "a"}},  // exact, case-sensitive
    };
    for (const auto& row : rows) {
        // A passthrough subject keeps no value for later subscribers, so both filters have to be
        // subscribed before the list is sent. A new subject for each row keeps the rows apart.
        PassthroughSubject<CaptureDeviceList> lists;
        std::vector<std::string> thisBuild, everyBuild;
        auto a = excludingSorvenDAL(lists.eraseToAnyPublisher()).sink([&](const auto& l) { thisBuild = ids(l); });
        auto b = excludingAllSorvenDALs(lists.eraseToAnyPublisher()).sink([&](const auto& l) { everyBuild = ids(l); });
        CaptureDeviceList list;
        for (const auto& id : row.in) list.push_back(device(id, id, v));
        lists.send(list);
        auto expected = row.thisBuild;
        // Picks out the one row with six IDs, whose expectation depends on the build and so cannot
        // stand in the table. If `current` is the debug ID, "a", "b", staging, prod and "c" are
        // expected. Another row of six IDs would be filled in here too.
        if (row.in.size() == 6)
            std::copy_if(row.in.begin(), row.in.end(), std::back_inserter(expected),
                         [&](const std::string& id) { return id != current; });
        EXPECT_EQ(thisBuild, expected);
        EXPECT_EQ(everyBuild, row.everyBuild);
    }
}

// The machine's video nodes as discovery reads them, set by the test.
class StandInNodes final : public V4l2DeviceQuery {
public:
    std::vector<V4l2Node> nodes() override {
        std::lock_guard lock(mutex);
        return list;
    }
    AnyPublisher<int> changes() override { return changesSubject.eraseToAnyPublisher(); }
    // Replaces the whole list, then gives notice with the lock released, since discovery may call
    // nodes() in reply.
    void set(std::vector<V4l2Node> nodes) {
        {
            std::lock_guard lock(mutex);
            list = std::move(nodes);
        }
        changesSubject.send(1);
    }

    std::mutex mutex;
    std::vector<V4l2Node> list;
    PassthroughSubject<int> changesSubject;
};

// The stable key is made from the path, so the ID a test should expect can be read off:
// "/dev/video0" becomes "v4l2:key/dev/video0:0".
V4l2Node videoNode(std::string path, std::string driver, std::string card, bool capture = true) {
    V4l2Node node;
    node.nodePath = std::move(path);
    node.stableKey = "key" + node.nodePath;
    node.driver = std::move(driver);
    node.card = std::move(card);
    node.name = node.card;
    node.isCapture = capture;
    return node;
}

// The virtual camera is known by driver and card label together. A loopback device with another
// label and a real camera with the host's label both stay ordinary cameras, and a node that cannot
// capture is not listed at all.
TEST_F(CaptureDeviceBrowserTest, TheLoopbackDeviceTheCameraHostFeedsIsTheVirtualCameraAndBothFiltersDropIt) {
    const std::string dal = Constants::conditionalConstants().DALuniqueID;
    auto nodes = std::make_shared<StandInNodes>();
    nodes->list = {videoNode("/dev/video0", "uvcvideo", "Integrated Camera"),
                   videoNode("/dev/video1", "uvcvideo", "Integrated Camera", false),  // its metadata node
                   videoNode("/dev/video2", "v4l2 loopback", "Other Virtual Camera"),
                   videoNode("/dev/video3", "uvcvideo", "Sorven Camera")};  // a real camera, whatever its name
    // The fake cameras here are the ones shared by the whole process, so the exact lists below
    // hold only while none is plugged in.
    CaptureDeviceBrowser browser(std::make_shared<Microphones>(), CameraDiscovery::v4l2(nodes, FakeCameras::shared()),
                                 "Sorven Audio");
    // The mutex and the vectors are declared before the subscriptions that write to them, so they
    // are destroyed after them.
    std::mutex mutex;
    std::vector<std::string> listed, thisBuild, everyBuild;
    // Makes a sink that stores the IDs of the latest list. It holds a pointer to the caller's
    // vector, not a copy, so the test sees each update.
    auto record = [&mutex](std::vector<std::string>& into) {
        return [&mutex, into = &into](const CaptureDeviceList& list) {
            std::lock_guard lock(mutex);
            *into = ids(list);
        };
    };
    auto all = browser.videoInputsPublisher().sink(record(listed));
    auto a = excludingSorvenDAL(browser.videoInputsPublisher()).sink(record(thisBuild));
    auto b = excludingAllSorvenDALs(browser.videoInputsPublisher()).sink(record(everyBuild));
    const std::vector<std::string> cameras = {"v4l2:key/dev/video0:0", "v4l2:key/dev/video2:0",
                                              "v4l2:key/dev/video3:0"};
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(listed, cameras);
    }

    // The loopback module is loaded with the host's card label (its driver
    // reports either name), and the host starts feeding it.
    auto ours = videoNode("/dev/video4", "v4l2loopback", "Sorven Camera");
    // set() replaces everything, so the new node is added to a copy of the present list.
    auto theirs = nodes->list;
    theirs.push_back(ours);
    nodes->set(theirs);
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return listed.size() == 4;
    }));
    std::lock_guard lock(mutex);
    // The device takes the virtual camera's fixed ID in place of one built from its key,
    // "v4l2:key/dev/video4:0". That ID is what the two filters look for; the node path still leads
    // to the real device.
    EXPECT_EQ(listed.back(), dal);
    EXPECT_EQ(browser.videoInputs().back().nodePath, "/dev/video4");
    EXPECT_EQ(browser.videoInputs().back().localizedName, "Sorven Camera");
    EXPECT_EQ(thisBuild, cameras);
    EXPECT_EQ(everyBuild, cameras);
}

TEST_F(CaptureDeviceBrowserTest, PluggingAndUnpluggingAFakeCameraRepublishesBothLists) {
    auto microphones = std::make_shared<Microphones>();
    // This discovery also finds the machine's own cameras, whose number is unknown. The test
    // therefore looks only for its own ID and never compares whole lists.
    CaptureDeviceBrowser browser(microphones, CameraDiscovery::system(FakeCameras::shared()), "Sorven Audio");
    // A new ID for each run, so it cannot clash with a camera that is already plugged in.
    const std::string id = "fake-" + makeUuidString();
    std::mutex mutex;
    std::vector<std::string> events;
    auto audio = browser.audioInputsPublisher().sink([&](const auto&) {
        std::lock_guard lock(mutex);
        events.push_back("audio");
    });
    auto video = browser.videoInputsPublisher().sink([&](const auto& list) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uniqueID == id; });
        std::lock_guard lock(mutex);
        events.push_back(listed ? "video+" : "video-");
    });
    // Compares the end of the events, last one first, so whatever was published earlier does not
    // matter. The size check comes first because std::equal would otherwise read past the start of
    // a shorter list.
    auto seen = [&](const std::vector<std::string>& tail) {
        std::lock_guard lock(mutex);
        return events.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), events.rbegin());
    };
    ASSERT_TRUE(FakeCameras::shared().plug({id, {}, 320, 240}));
    ASSERT_TRUE(test::eventually([&] { return seen({"audio", "video+"}); }));
    // Kept in a variable because the iterator found next points into it and is compared with its
    // end().
    auto listed = browser.videoInputs();
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& d) { return d.uniqueID == id; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->backend, CaptureDevice::Backend::fake);
    EXPECT_EQ(it->mediaType, CaptureMediaType::video);

    ASSERT_TRUE(FakeCameras::shared().unplug(id));
    ASSERT_TRUE(test::eventually([&] { return seen({"audio", "video-"}); }));
    // The camera is already gone, so a second unplug reports false.
    EXPECT_FALSE(FakeCameras::shared().unplug(id));
}

TEST(FakeCamerasTest, ParsesItsSetting) {
    struct Row {
        const char* text;
        // No value means that the setting as a whole is refused.
        std::optional<std::vector<std::pair<std::string, std::string>>> cameras;
    };
    // Entries are split at commas and an ID ends at its first colon, so "cam:/odd:name.png" keeps
    // the second colon in its path. One bad entry refuses everything: "cam," does not give one
    // camera, and an empty ID, an empty path after a colon or a repeated ID is refused as well.
    const Row rows[] = {
        {"cam", {{{"cam", ""}}}},
        {"cam:/pictures/a.png,other", {{{"cam", "/pictures/a.png"}, {"other", ""}}}},
        {"cam:/odd:name.png", {{{"cam", "/odd:name.png"}}}},
        {"", std::nullopt},
        {"cam,", std::nullopt},
        {":picture.png", std::nullopt},
        {"cam:", std::nullopt},
        {"cam,cam", std::nullopt},
    };
    for (const auto& row : rows) {
        auto parsed = FakeCameras::parse(row.text);
        ASSERT_EQ(parsed.has_value(), row.cameras.has_value()) << row.text;
        // The assertion above has shown that both sides agree, so nothing parsed here means that a
        // refusal was expected.
        if (!parsed) continue;
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& c : *parsed) got.emplace_back(c.id, c.picturePath);
        EXPECT_EQ(got, *row.cameras) << row.text;
    }
}

}  // namespace
}  // namespace sorven
