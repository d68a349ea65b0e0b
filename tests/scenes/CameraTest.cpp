// The camera choice: what each choice is called, equality, its JSON
// (including a local camera that is not attached when read), and the
// name-based priority among local cameras.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "kit/scenes/Camera.h"
#include "kit/scenes/JsonReader.h"

namespace sorven {
namespace {

using nlohmann::json;
using Lens = DeviceInformation::CaptureDeviceType;

// Builds a phone record for the tests. Without `selected` the lens pointer stays null, and a
// camera made from the record then gives an empty lens().
std::shared_ptr<NetworkDevice> phone(const std::string& id, const std::string& name,
                                     std::optional<Lens> selected = std::nullopt) {
    DeviceInformation::CaptureDevicePtr lens;
    if (selected) lens = std::make_shared<const DeviceInformation::CaptureDevice>(*selected, true, false);
    return NetworkDevice::make(id, name,
                               DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, lens, std::nullopt));
}

// Read with no camera attached, or with `machine`'s.
Camera decode(const json& value) { return Camera::fromJson(value, JsonCodingPath()); }
// Passes the machine's root, so that a stored id can be matched with a device attached to
// `machine` at the time of reading. What is attached later needs another read, so a test attaches
// first and decodes second.
Camera decode(const json& value, const test::FakeMachine& machine) { return Camera::fromJson(value, machine.root()); }

TEST(Camera, NamesAndFlagsOfEveryChoice) {
    test::FakeMachine fakes;
    const auto webcam = fakes.devices->attach("usb-1", "HD Webcam");
    struct Row {
        Camera camera;
        std::string id;
        std::string description;
        bool isClient;
    };
    // The two last choices share the description "Sorven for iOS", so a description does not tell
    // cameras apart; the id does.
    const std::vector<Row> rows = {
        {Camera::networkCamera(phone("PHONE-1", "Alice's phone")), "PHONE-1", "Alice's phone", true},
        {Camera::avCamera(webcam), "usb-1", "HD Webcam", false},
        {Camera::noCamera(), "no_camera", "No camera", false},
        {Camera::setupCamera(), "setup_camera", "Sorven for iOS", false},
        {Camera::firstAvailableNetworkCamera(), "first_network_camera", "Sorven for iOS", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.camera.id(), row.id);
        EXPECT_EQ(row.camera.description(), row.description) << row.id;
        EXPECT_EQ(row.camera.isClient(), row.isClient) << row.id;
        // The isClient column serves for hasLens too: in these rows just the two phone choices
        // have a lens, the first available phone included, though it names no phone yet.
        EXPECT_EQ(row.camera.hasLens(), row.isClient) << row.id;
        EXPECT_EQ(row.camera.networkDevice() != nullptr, row.id == "PHONE-1");
        // Compares pointers, so the camera must hand out the very object that attach() returned,
        // not an equal copy. The other rows must give null.
        EXPECT_EQ(row.camera.captureDevice(), row.id == "usb-1" ? webcam : nullptr);
    }
    EXPECT_EQ(Camera::networkCamera(phone("P", "p", Lens::telephoto)).lens(), Lens::telephoto);
    // A phone has a lens to choose even when none is selected: hasLens() is true for it in the
    // table above, while lens() is empty here.
    EXPECT_FALSE(Camera::networkCamera(phone("P", "p")).lens());
    EXPECT_FALSE(Camera::avCamera(webcam).lens());
}

TEST(Camera, EqualityComparesIdentitiesNotNames) {
    EXPECT_EQ(Camera::networkCamera(phone("PHONE-1", "Old name")), Camera::networkCamera(phone("PHONE-1", "New name")));
    EXPECT_FALSE(Camera::networkCamera(phone("PHONE-1", "A")) == Camera::networkCamera(phone("PHONE-2", "A")));
    // One side is made from a bare id and the other from a device object with a name. They must be
    // equal, or a camera read while unplugged would differ from the same one once attached.
    EXPECT_EQ(Camera::avCamera(std::string("usb-1")),
              Camera::avCamera(std::make_shared<const VideoCaptureDevice>("usb-1", "Webcam")));
    EXPECT_FALSE(Camera::noCamera() == Camera::setupCamera());
    EXPECT_FALSE(Camera::setupCamera() == Camera::firstAvailableNetworkCamera());
    EXPECT_EQ(Camera::setupCamera(), Camera::setupCamera());
    // A phone whose id happens to be a local device's is still another camera.
    EXPECT_FALSE(Camera::networkCamera(phone("usb-1", "")) == Camera::avCamera(std::string("usb-1")));
}

// Each choice is written under a key of its own, except the setup camera, which shares the key of
// no camera.
TEST(Camera, JsonOfEveryChoice) {
    test::FakeMachine fakes;
    fakes.devices->attach("usb-1", "HD Webcam");
    EXPECT_EQ(Camera::setupCamera().toJson(), json({{"noCamera", true}}));
    // The setup camera does not survive a round trip: it is written as noCamera and comes back as
    // Camera::noCamera(), which the equality test above holds to be a different camera.
    EXPECT_EQ(decode(Camera::setupCamera().toJson()), Camera::noCamera());
    EXPECT_EQ(Camera::firstAvailableNetworkCamera().toJson(), json({{"firstAvailableNetworkCamera", true}}));

    const auto attached = decode(json{{"avDeviceUniqueID", "usb-1"}}, fakes);
    ASSERT_EQ(attached.kind(), Camera::Kind::avCamera);
    EXPECT_EQ(attached.description(), "HD Webcam");
    // Read without the machine's cameras, the same value knows only the id.
    EXPECT_EQ(decode(json{{"avDeviceUniqueID", "usb-1"}}).description(), "usb-1");

    // A phone read back keeps its id and equals the value written, renamed or not.
    const auto original = Camera::networkCamera(phone("PHONE-1", "Alice's phone", Lens::wide));
    auto stored = original.toJson();
    // Changes the name in the stored value only, as if the phone had been renamed since. Equality
    // goes by the id and still holds, while the description follows the stored name and the lens
    // stays wide.
    stored["device"]["deviceName"] = "Renamed";
    const auto reread = decode(stored);
    EXPECT_EQ(reread, original);
    EXPECT_EQ(reread.description(), "Renamed");
    EXPECT_EQ(reread.lens(), Lens::wide);
}

TEST(Camera, ALocalCameraReadWhileUnpluggedKeepsItsIdAndHoldsTheDeviceReadOnceAttached) {
    test::FakeMachine fakes;
    const json stored{{"avDeviceUniqueID", "usb-7"}};
    const auto unplugged = decode(stored, fakes);
    ASSERT_EQ(unplugged.kind(), Camera::Kind::avCamera);
    // With no device to ask, the id comes straight from the stored value, and the kind stays
    // avCamera instead of falling back to no camera.
    EXPECT_EQ(unplugged.id(), "usb-7");
    EXPECT_FALSE(unplugged.captureDevice());
    // Writing the unplugged camera gives back exactly what was read, so a project saved while the
    // device is away does not lose its choice.
    EXPECT_EQ(unplugged.toJson(), stored);

    const auto device = fakes.devices->attach("usb-7", "Capture card");
    const auto attached = decode(stored, fakes);
    EXPECT_EQ(attached.captureDevice(), device);
    EXPECT_EQ(attached.description(), "Capture card");
    EXPECT_EQ(attached, unplugged);

    // Another choice stored beside the id still wins while the device is away.
    fakes.devices->detachAll();
    EXPECT_EQ(decode(json{{"avDeviceUniqueID", "usb-7"}, {"firstAvailableNetworkCamera", true}}, fakes),
              Camera::firstAvailableNetworkCamera());
}

TEST(Camera, PriorityIndexByNameFragment) {
    const auto named = [](const std::string& name) {
        return Camera::avCamera(std::make_shared<const VideoCaptureDevice>("id-" + name, name));
    };
    struct Row {
        const char* name;
        int index;
    };
    // The index is the place of the matching fragment in the priority list, counted from 0, and a
    // lower one is better. 99 stands for no match: "Integrated Webcam" gets it, so the word
    // "Webcam" alone earns no place.
    for (const Row& row : std::vector<Row>{
             {"Cam Link 4K", 0},
             {"Sony ILCE-7M3", 1},
             {"Generic USB Video", 8},
             {"Integrated Webcam", 99},
             {"gopro hero", 6},
             {"USB EOS Webcam", 3},  // the earlier fragment in the list wins, wherever it stands
         })
        EXPECT_EQ(named(row.name).priorityIndex(), row.index) << row.name;
    EXPECT_EQ(Camera::noCamera().priorityIndex(), 99);

    // "Cam Link" stands last in the argument and still wins, so the index decides and not the
    // order given.
    const auto best = Camera::highestPriority({named("Integrated Webcam"), named("Logi C920"), named("Cam Link")});
    EXPECT_EQ(best->description(), "Cam Link");
    // Names that match nothing tie at 99, and the first of the tied cameras is kept.
    EXPECT_EQ(Camera::highestPriority({named("First"), named("Second")})->description(), "First");
    // An empty list gives no camera at all, so a caller must test the result before using it.
    EXPECT_FALSE(Camera::highestPriority({}));
}

}  // namespace
}  // namespace sorven
