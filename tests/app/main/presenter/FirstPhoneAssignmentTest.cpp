// Scenes waiting for a phone get the first one that connects: on a gained
// phone and on a project opened while one is connected, never for a list
// that only repeats the phones already there, and never for a scene that
// names a camera of its own.
#include "app/main/presenter/FirstPhoneAssignment.h"

#include <gtest/gtest.h>

#include "kit/messages/NetworkDevice.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/timeline/ProjectContext.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using Lens = DeviceInformation::CaptureDeviceType;

// Drives FirstPhoneAssignment through two published values, the phone list and the current
// timeline, and reads the outcome from the scenes and from what its callbacks record. After
// publishing, a test runs the virtual executor's pending work before it checks anything. The
// helpers build phones and camera scenes, and turn a scene's camera into a short string so that
// the different kinds of "no camera" can be told apart.
Camera phone(const std::string& id, std::vector<Lens> lenses = {}) {
    std::optional<std::vector<DeviceInformation::CaptureDevicePtr>> listed;
    // Without lenses `listed` stays none, so the phone reports no lens list at all instead of an
    // empty one.
    if (!lenses.empty()) {
        listed.emplace();
        for (auto type : lenses)
            listed->push_back(std::make_shared<DeviceInformation::CaptureDevice>(type, false, false));
    }
    auto information = DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, listed);
    return Camera::networkCamera(NetworkDevice::make(id, id, information));
}

// A `camera` of none still gives the scene a camera layer, only one without a camera; a scene
// straight from Scene::make is the case without that layer.
std::shared_ptr<Scene> cameraScene(const std::string& title, std::optional<Camera> camera) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(camera)));
    return scene;
}

// Null both for a scene without a base layer and for one whose base layer is not a camera, so
// callers need only one check.
std::shared_ptr<OverlayCamera> cameraLayer(const Scene& scene) {
    const auto layer = scene.baseLayer();
    return layer && layer->cameraLayer() ? *layer->cameraLayer() : nullptr;
}

// Three outcomes: "-" without a camera layer, "none" for a camera layer holding no camera,
// otherwise the camera's id. Camera::noCamera() is a camera with an id of its own and so reads
// "no_camera", not "none".
std::string cameraID(const Scene& scene) {
    const auto layer = cameraLayer(scene);
    if (!layer) return "-";
    const auto camera = layer->camera();
    return camera ? camera->id() : "none";
}

class FirstPhoneAssignmentTest : public testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        context->defaultScenes = [] { return std::vector<std::shared_ptr<Scene>>{Scene::make("Default")}; };
        context->newProjectURL = [this] { return dir / "New.sorven"; };

        FirstPhoneAssignment::Environment e;
        e.phones = phones.publisher();
        e.currentTimeline = timeline.publisher();
        e.sceneUpdated = [this](const std::shared_ptr<Scene>& scene) { updated.push_back(scene->title()); };
        e.saveCurrentTimeline = [this] { ++saves; };
        // The environment holds a plain pointer to the fixture's executor, and its callbacks
        // capture the fixture, so the assignment must not outlive either.
        e.main = &main;
        assignment = std::make_unique<FirstPhoneAssignment>(std::move(e));
    }
    // Ends the assignment while the publishers, the executor and the counters its callbacks write
    // to still exist.
    void TearDown() override { assignment.reset(); }
    // The first scene becomes the current one, so `scenes` must not be empty: front() of an empty
    // vector is undefined.
    std::shared_ptr<Timeline> project(std::vector<std::shared_ptr<Scene>> scenes) {
        auto made = Timeline::make(context);
        made->setScenes(scenes);
        made->setCurrentScene(scenes.front());
        return made;
    }

    test::TempDir dir;
    std::shared_ptr<ProjectContext> context = ProjectContext::standalone();
    VirtualExecutor main;
    // Starting with an empty list makes the first phone a test publishes a gained one.
    Published<ConnectionGroup::Cameras> phones{ConnectionGroup::Cameras{}};
    Published<std::shared_ptr<Timeline>> timeline{nullptr};
    std::vector<std::string> updated;
    int saves = 0;
    std::unique_ptr<FirstPhoneAssignment> assignment;
};

// The six scenes cover the cases side by side: the first-available placeholder and a camera layer
// without a camera are waiting; a local camera, another phone, an explicit "no camera" and a
// missing base layer are not.
TEST_F(FirstPhoneAssignmentTest, AGainedPhoneGoesToEveryWaitingSceneWithItsFirstLensAndIsSavedOnce) {
    auto unseen = cameraScene("Unseen", Camera::firstAvailableNetworkCamera());
    auto fresh = cameraScene("Fresh", std::nullopt);
    auto local = cameraScene("Local", Camera::avCamera("usb-cam"));
    auto other = cameraScene("Other", phone("PHONE-9"));
    auto none = cameraScene("None", Camera::noCamera());
    auto empty = Scene::make("Empty");
    timeline.set(project({unseen, fresh, local, other, none, empty}));
    main.runPending();
    EXPECT_EQ(saves, 0) << "no phone yet";

    phones.set({{3, phone("PHONE-1", {Lens::wide, Lens::selfie})}});
    main.runPending();
    EXPECT_EQ(cameraID(*unseen), "PHONE-1");
    EXPECT_EQ(cameraID(*fresh), "PHONE-1");
    ASSERT_NE(cameraLayer(*unseen)->captureDevice(), nullptr);
    // Wide is expected because it comes first in this phone's list, ahead of selfie.
    EXPECT_EQ(cameraLayer(*unseen)->captureDevice()->type(), Lens::wide);
    EXPECT_EQ(cameraID(*local), "usb-cam");
    EXPECT_EQ(cameraID(*other), "PHONE-9");
    EXPECT_EQ(cameraID(*none), "no_camera");
    EXPECT_EQ(cameraID(*empty), "-");
    // Two scenes changed, reported in the project's order, yet the save count below is one: saving
    // happens once per assignment, not per scene.
    EXPECT_EQ(updated, (std::vector<std::string>{"Unseen", "Fresh"}));
    EXPECT_EQ(saves, 1);
}

TEST_F(FirstPhoneAssignmentTest, TheInstallInvitationGivesWayToThePhoneAndTheUsersPicturesStay) {
    // As a new project's scene when nothing is connected: no camera, and
    // the invitation picture, held in memory without a file.
    auto invitation = cameraScene("Install Sorven for iOS", std::nullopt);
    // An image without a name or content plays the invitation; the named "logo.png" below plays a
    // picture the user added.
    invitation->appendOverlay(std::make_shared<OverlayImage>());
    auto own = std::make_shared<OverlayImage>();
    own->update([](OverlayImage::Content& content) { content.imageName = "logo.png"; });
    invitation->appendOverlay(own);
    timeline.set(project({invitation}));
    phones.set({{1, phone("PHONE-1")}});
    main.runPending();
    EXPECT_EQ(cameraID(*invitation), "PHONE-1");
    const auto pictures = invitation->overlaysOf<OverlayImage>();
    ASSERT_EQ(pictures.size(), 1u);
    // Comparing the pointers shows that the user's own overlay object was kept, not replaced by an
    // equal one.
    EXPECT_EQ(pictures[0], own);
}

// One scene is put back to waiting between the steps, so a step that assigns nothing leaves the
// placeholder visible and the save count unchanged.
TEST_F(FirstPhoneAssignmentTest, OnlyAPhoneNotListedBeforeCountsAndTheFirstOfTheListIsTaken) {
    auto waiting = cameraScene("Waiting", Camera::firstAvailableNetworkCamera());
    timeline.set(project({waiting}));
    phones.set({{3, phone("PHONE-1")}});
    main.runPending();
    ASSERT_EQ(cameraID(*waiting), "PHONE-1");
    EXPECT_EQ(cameraLayer(*waiting)->captureDevice(), nullptr) << "a phone that lists no lens";

    // The same phone again (its information changed): nothing is gained.
    waiting->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::firstAvailableNetworkCamera())));
    // The list goes from PHONE-1 to PHONE-1 with a different lens. The phone was listed before, so
    // the waiting scene keeps its placeholder and saves stays at 1.
    phones.set({{3, phone("PHONE-1", {Lens::telephoto})}});
    main.runPending();
    EXPECT_EQ(cameraID(*waiting), "first_network_camera");
    EXPECT_EQ(saves, 1);

    // A second phone joins: the first of the list is the one given.
    phones.set({{3, phone("PHONE-1")}, {9, phone("PHONE-2")}});
    main.runPending();
    EXPECT_EQ(cameraID(*waiting), "PHONE-1");
    EXPECT_EQ(saves, 2);

    // Gone and back: gained again.
    phones.set({});
    main.runPending();
    waiting->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(std::nullopt)));
    phones.set({{12, phone("PHONE-2")}});
    main.runPending();
    EXPECT_EQ(cameraID(*waiting), "PHONE-2");
    EXPECT_EQ(saves, 3);
}

// The phone arrives while there is no timeline, so here it is the opening of a project that sets
// off the assignment, not a change of the phone list.
TEST_F(FirstPhoneAssignmentTest, AProjectOpenedWhileAPhoneIsConnectedGetsItAndOneWithoutWaitingScenesIsNotSaved) {
    phones.set({{3, phone("PHONE-1")}});
    main.runPending();
    timeline.set(project({cameraScene("Local", Camera::avCamera("usb-cam"))}));
    main.runPending();
    EXPECT_EQ(saves, 0);

    // The second project has a waiting scene, so the save count moves from 0 to 1 although the
    // phone list was not published again.
    auto waiting = cameraScene("Waiting", Camera::firstAvailableNetworkCamera());
    timeline.set(project({waiting}));
    main.runPending();
    EXPECT_EQ(cameraID(*waiting), "PHONE-1");
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace sorven
