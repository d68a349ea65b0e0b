// The main interactor: the twelve hot keys, the phone's scene requests
// debounced on a virtual clock, the current camera (a USB link preferred,
// a lens change published, repeats not), the local cameras without this
// system's own virtual camera, and the settings pane through its port.
#include <gtest/gtest.h>

#include "MainScreenHarness.h"
#include "kit/core/Constants.h"

namespace sorven::mainscreen::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(MainInteractorTest, HotKeysAskThePresenterAndDoNothingOnceItIsGone) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B", "C"});
    h.timeline.set(project);
    h.build();
    Strings expected;
    for (int n = 0; n <= 9; ++n) expected.push_back("selectScene" + std::to_string(n));
    expected.push_back("previousScene");
    expected.push_back("nextScene");
    EXPECT_EQ(h.hotKeys.names, expected);

    h.log.clear();
    h.hotKeys.press("selectScene3");
    EXPECT_TRUE(h.log.empty()) << "index 3 of three scenes";
    h.hotKeys.press("selectScene2");
    EXPECT_EQ(project->currentScene()->title(), "C");
    h.hotKeys.press("nextScene");
    EXPECT_EQ(project->currentScene()->title(), "C") << "no wrap-around";
    h.hotKeys.press("previousScene");
    EXPECT_EQ(project->currentScene()->title(), "B");

    h.view->presenter.reset();
    h.presenter.reset();
    h.log.clear();
    h.hotKeys.press("selectScene0");
    EXPECT_TRUE(h.log.empty());
}

TEST(MainInteractorTest, ABurstOfPhoneRequestsMovesOneSceneTowardsTheLastOne) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B", "C", "D"});
    h.timeline.set(project);
    h.build();
    project->setCurrentScene(project->scenes()[1]);

    using Type = WatchAction::ActionType;
    h.sendWatchAction(Type::changePreviousScene);
    h.main.advance(30ms);
    h.sendWatchAction(Type::changeNextScene);
    h.main.advance(30ms);
    h.messages.send(IdentifiableNetworkMessage{1, "PHONE", std::nullopt});  // not a scene request
    h.sendWatchAction(Type::changeNextScene);
    h.main.advance(99ms);
    EXPECT_EQ(project->currentScene()->title(), "B") << "still within the quiet time";
    h.main.advance(1ms);
    EXPECT_EQ(project->currentScene()->title(), "C");
    h.main.advance(1s);
    EXPECT_EQ(project->currentScene()->title(), "C");

    h.sendWatchAction(Type::changePreviousScene);
    h.main.advance(MainInteractor::watchActionDebounce);
    EXPECT_EQ(project->currentScene()->title(), "B");
}

TEST(MainInteractorTest, TheCurrentCameraPrefersUSBAndChangesOnlyWithCameraOrLens) {
    MainScreenHarness h;
    auto scene = cameraScene("Phone", phone("P1", Lens::wide));
    auto project = h.projectOf({scene, Scene::make("Screen")});
    h.timeline.set(project);
    h.build();
    auto interactor = std::static_pointer_cast<MainInteractor>(h.presenter->interactor());
    std::vector<std::optional<std::string>> published;
    auto subscription =
        interactor->currentCameraInfoPublisher().sink([&](const std::optional<CurrentCameraInfo>& info) {
            published.push_back(info ? std::optional<std::string>(info->camera.description()) : std::nullopt);
        });
    published.clear();

    // The same phone over the network (link 2) and over USB (link 7).
    auto overNetwork = phone("P1", Lens::wide);
    auto overUSB = phone("P1", Lens::wide);
    h.usbPhones.insert("P1");
    h.usbLinks.insert(7);
    h.phones.set({{2, overNetwork}, {7, overUSB}});
    h.main.runPending();
    ASSERT_EQ(published.size(), 1u);
    ASSERT_TRUE(interactor->currentCameraInfo());
    EXPECT_EQ(interactor->currentCameraInfo()->camera.networkDevice(), overUSB.networkDevice());

    h.phones.set({{2, overNetwork}, {7, overUSB}});
    h.main.runPending();
    EXPECT_EQ(published.size(), 1u) << "same camera, same lens";

    h.phones.set({{7, phone("P1", Lens::ultraWide)}});
    h.main.runPending();
    EXPECT_EQ(published.size(), 2u) << "another lens";

    // Another scene by itself changes nothing until the next list.
    project->setCurrentScene(project->scenes()[1]);
    h.main.runPending();
    EXPECT_EQ(published.size(), 2u);
    h.phones.set({});
    h.main.runPending();
    h.phones.set({{3, phone("P2")}});
    h.main.runPending();
    EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"Phone P1", "Phone P1", std::nullopt}))
        << "a screen scene publishes none once";
}

TEST(MainInteractorTest, LocalCamerasLeaveOutTheVirtualCameraAndTheListsCombine) {
    MainScreenHarness h;
    h.timeline.set(h.project(Strings{"A"}));
    h.build();
    const auto own = Constants::conditionalConstants().DALuniqueID;
    h.videoInputs.set({webcam("usb-1", "Desk Cam"), webcam(own, "Sorven Camera")});
    auto interactor = h.presenter->interactor();
    const auto locals = interactor->availableLocalCameras();
    ASSERT_EQ(locals.size(), 1u);
    EXPECT_EQ(locals.front().description(), "Desk Cam");

    std::vector<std::vector<std::string>> lists;
    auto subscription = interactor->camerasPublisher().sink([&](const std::vector<Camera>& cameras) {
        std::vector<std::string> ids;
        for (const auto& camera : cameras) ids.push_back(camera.id());
        lists.push_back(ids);
    });
    h.phones.set({{4, phone("P1")}, {9, phone("P1")}});
    h.main.runPending();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"usb-1", "P1", "P1"})) << "one camera per link";

    interactor->openScreenCapturePreferences();
    EXPECT_EQ(h.urls.opened, Strings{MainInteractor::screenCapturePreferencesURL});
}

}  // namespace
}  // namespace sorven::mainscreen::test
