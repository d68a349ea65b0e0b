// The scene a new project starts with, chosen from stand-in phones and
// local devices: a phone first, else the best local camera that is not our
// own virtual camera, else the placeholder scene.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "kit/media/Image.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

VideoCaptureDevicePtr device(const std::string& id, const std::string& name) {
    return std::make_shared<const VideoCaptureDevice>(id, name);
}

// Gives null when the scene has no base layer or the base layer holds no camera layer, so a test
// can assert on the result before it reads the camera.
std::shared_ptr<OverlayCamera> cameraLayer(const std::shared_ptr<Scene>& scene) {
    const auto layer = scene->baseLayer();
    if (!layer || !layer->cameraLayer()) return nullptr;
    return *layer->cameraLayer();
}

// A wrong count is reported without ending the test, as EXPECT does. The first scene is then still
// returned, or null for an empty list.
std::shared_ptr<Scene> only(const std::vector<std::shared_ptr<Scene>>& scenes) {
    EXPECT_EQ(scenes.size(), 1u);
    return scenes.empty() ? nullptr : scenes.front();
}

// The settings that a default scene has whichever source it came from: the tests call this for a
// phone, for local cameras and for the placeholder.
void expectDefaults(const Scene& scene) {
    EXPECT_TRUE(scene.isBlurred());
    EXPECT_EQ(scene.theme(), Theme::neutral);
    EXPECT_FALSE(scene.isAutoFraming());
}

TEST(DefaultScenes, APhoneComesFirstAndLocalCamerasAreNotLookedAt) {
    DefaultSceneSources sources;
    const auto alice = Camera::networkCamera(NetworkDevice::make("PHONE-1", "Alice's phone", nullptr));
    sources.phones = {alice, Camera::networkCamera(NetworkDevice::make("PHONE-2", "Bob's phone", nullptr))};
    // "Cam Link 4K" has priority index 0, the best a local camera can get, and must still lose to
    // a phone.
    sources.videoInputs = {device("usb-1", "Cam Link 4K"), device("usb-2", "Webcam")};
    sources.dalPrefix = "Sorven Camera";

    const auto scene = only(Scene::defaultScenes(sources));
    EXPECT_EQ(scene->title(), "Alice's phone");
    const auto layer = cameraLayer(scene);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->camera(), alice);
    // The layer of a phone holds no local device, even though two were on offer.
    EXPECT_FALSE(layer->captureDevice());
    EXPECT_TRUE(scene->overlays().empty());
    expectDefaults(*scene);

    // A registered camera without a phone record is titled "Unknown".
    sources.phones = {Camera::firstAvailableNetworkCamera()};
    // The two local cameras are still in `sources`, so this also shows that a phone entry without
    // a record goes before them.
    EXPECT_EQ(only(Scene::defaultScenes(sources))->title(), "Unknown");
}

TEST(DefaultScenes, LocalCamerasWithoutOurOwnVirtualCameraByPriority) {
    DefaultSceneSources sources;
    sources.dalPrefix = "Sorven Camera";
    struct Row {
        const char* what;
        std::vector<VideoCaptureDevicePtr> devices;
        const char* title;  // nothing: the placeholder scene
    };
    // The prefix is compared with the start of the device name. "Sorven Camera (debug)" is
    // therefore left out and nothing remains, while "sorven camera" differs in case and is taken
    // as any other camera. "Elgato Cam Link 4K" wins from last place, with its fragment in the
    // middle of the name.
    const std::vector<Row> rows = {
        {"our camera is left out",
         {device("v0", "Sorven Camera"), device("v1", "Integrated Webcam")},
         "Integrated Webcam"},
        {"only our camera", {device("v0", "Sorven Camera (debug)")}, nullptr},
        {"the prefix is matched with its letter case", {device("v0", "sorven camera")}, "sorven camera"},
        {"the highest priority wins",
         {device("v1", "Integrated Webcam"), device("v2", "Logi C920"), device("v3", "Elgato Cam Link 4K")},
         "Elgato Cam Link 4K"},
        {"no name on the list: the first", {device("v1", "Front"), device("v2", "Back")}, "Front"},
    };
    for (const auto& row : rows) {
        // Only the local devices change from row to row. The phones stay empty, because a phone
        // would win over whatever the row lists.
        sources.videoInputs = row.devices;
        const auto scene = only(Scene::defaultScenes(sources));
        const auto layer = cameraLayer(scene);
        // Holds for the placeholder row as well: that scene has a camera layer too, only without a
        // camera in it.
        ASSERT_TRUE(layer) << row.what;
        if (!row.title) {
            EXPECT_EQ(scene->title(), "Install Sorven for iOS") << row.what;
            // Must leave the row here, as the placeholder has neither a title in the table nor a
            // camera for the checks below to read.
            continue;
        }
        EXPECT_EQ(scene->title(), row.title) << row.what;
        ASSERT_TRUE(layer->camera()) << row.what;
        ASSERT_TRUE(layer->camera()->captureDevice()) << row.what;
        EXPECT_EQ(layer->camera()->captureDevice()->localizedName(), row.title) << row.what;
        expectDefaults(*scene);
    }
}

TEST(DefaultScenes, ThePlaceholderSceneWithAndWithoutItsPicture) {
    DefaultSceneSources sources;
    sources.dalPrefix = "Sorven Camera";

    const auto bare = only(Scene::defaultScenes(sources));
    EXPECT_EQ(bare->title(), "Install Sorven for iOS");
    ASSERT_TRUE(cameraLayer(bare));
    EXPECT_FALSE(cameraLayer(bare)->camera());
    // A camera layer without a camera is enough for the scene not to count as empty, even with no
    // overlays.
    EXPECT_FALSE(bare->isEmpty());
    EXPECT_TRUE(bare->overlays().empty());
    expectDefaults(*bare);

    // With the picture: one image layer holding it in memory only (no name),
    // fully opaque. One that cannot be read still gives the layer, without
    // picture.
    test::TempDir dir;
    sources.placeholderPicture = dir / "Overlay-Install-Sorven-for-iOS.png";
    // Width and height differ, so a mix-up of the two would show in the size checks below.
    const ByteBuffer png = pngData(*Image::create(8, 4));
    // The stream is a temporary that closes at the end of this statement, so the whole picture is
    // on disk before the scene reads it.
    std::ofstream(*sources.placeholderPicture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The readable pass has to come first, because the second one overwrites the same file with
    // text.
    for (const bool readable : {true, false}) {
        if (!readable) std::ofstream(*sources.placeholderPicture) << "not a picture";
        const auto withLayer = only(Scene::defaultScenes(sources));
        const auto images = withLayer->overlaysOf<OverlayImage>();
        ASSERT_EQ(withLayer->overlays().size(), 1u);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]->content().opacity, 1.0);
        // Over the whole picture: a layer of no size would leave the program black.
        EXPECT_EQ(images[0]->content().position, Quad({-1, -1}, {1, -1}, {-1, 1}, {1, 1}));
        EXPECT_FALSE(images[0]->content().imageName);
        // The picture is an overlay above the base layer and does not change it: the camera there
        // stays unset.
        EXPECT_FALSE(cameraLayer(withLayer)->camera());
        if (!readable) {
            EXPECT_FALSE(images[0]->image());
            continue;
        }
        ASSERT_TRUE(images[0]->image());
        EXPECT_EQ(images[0]->image()->width(), 8);
        EXPECT_EQ(images[0]->image()->height(), 4);
    }
}

// The sources are the same for both calls, so equal ids could only come from a stored or derived
// id. Two projects started from one phone must not share the id of a scene or of its camera layer.
TEST(DefaultScenes, EveryCallMakesNewIds) {
    DefaultSceneSources sources;
    sources.phones = {Camera::networkCamera(NetworkDevice::make("PHONE-1", "Alice's phone", nullptr))};
    const auto first = only(Scene::defaultScenes(sources));
    const auto second = only(Scene::defaultScenes(sources));
    EXPECT_NE(first->id(), second->id());
    EXPECT_NE(cameraLayer(first)->id(), cameraLayer(second)->id());
}

}  // namespace
}  // namespace sorven
