// The main presenter's canvas: the toolbar's states by scene and timeline
// state, the panels the canvas buttons open and close, the base layer the
// drawers pick, the phone's lens and blur, automatic framing, and the three
// application-wide switches.
#include <gtest/gtest.h>

#include <thread>

#include "MainScreenHarness.h"
#include "app/main/presenter/MainScreenServices.h"
#include "app/main/presenter/SceneCamera.h"
#include "kit/messages/ClientVideoPipelineSettings.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::mainscreen::test {
namespace {

using Strings = std::vector<std::string>;
using LensPtr = DeviceInformation::CaptureDevicePtr;

constexpr const char* needsPhoneApp = "disableBlurButton(Download Sorven for iOS to use Cinematic Blur.)";
constexpr const char* unsupportedLens = "disableBlurButton(Blur is not supported for this iOS lens.)";
constexpr const char* unsupportedDevice = "disableBlurButton(Blur is not supported for this iOS device.)";

LensPtr lens(Lens type, bool depth = false) {
    return std::make_shared<DeviceInformation::CaptureDevice>(type, depth, false);
}

// A phone listing `lenses`, with `selected` (one of them, or none) in use.
Camera phoneWith(const std::string& id, std::vector<LensPtr> lenses, LensPtr selected) {
    auto information = DeviceInformation::make(std::uint32_t{50}, std::nullopt, std::nullopt, std::move(selected),
                                               std::optional(std::move(lenses)));
    return Camera::networkCamera(NetworkDevice::make(id, "Phone " + id, information));
}

std::shared_ptr<Scene> screenScene(const std::string& title) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(
        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(1))));
    return scene;
}

// A module on a one-scene project, with the load's calls and log cleared.
struct Canvas {
    explicit Canvas(std::shared_ptr<Scene> scene) : scene(std::move(scene)) {
        h.timeline.set(h.projectOf({this->scene}));
        h.build();
        clear();
    }
    void clear() {
        h.view->clear();
        h.log.clear();
    }
    MainPresenter& presenter() { return *h.presenter; }
    const Strings& calls() const { return h.view->calls; }
    // The view calls that say what the toolbar offers.
    Strings controls() const {
        Strings picked;
        for (const auto& call : h.view->calls)
            if (call.find("Blur") != std::string::npos || call.find("Filter") != std::string::npos ||
                call.find("CameraControls") != std::string::npos)
                picked.push_back(call);
        return picked;
    }
    bool called(const std::string& name) const { return h.view->count(name) > 0; }

    MainScreenHarness h;
    std::shared_ptr<Scene> scene;
};

TEST(MainPresenterCanvasTest, BlurAndFilterAreOfferedByTheScenesCamera) {
    const auto wideDepth = lens(Lens::wide, true);
    const auto wide = lens(Lens::wide);
    const auto tele = lens(Lens::telephoto);
    const auto depthTele = lens(Lens::telephoto, true);
    struct Case {
        std::string name;
        std::shared_ptr<Scene> scene;
        Strings expected;
    };
    auto blurredOff = cameraScene("off", phoneWith("P", {wideDepth}, wideDepth));
    blurredOff->setBlurred(false);
    const std::vector<Case> cases = {
        {"phone whose lens has depth",
         cameraScene("on", phoneWith("P", {wideDepth, tele}, wideDepth)),
         {"showCameraControls", "enableFilterButton", "enableBlurButton", "setBlurButtonOn"}},
        {"the same, blur off",
         blurredOff,
         {"showCameraControls", "enableFilterButton", "enableBlurButton", "setBlurButtonOff"}},
        {"another lens of the phone has depth",
         cameraScene("lens", phoneWith("P", {wide, depthTele}, wide)),
         {"showCameraControls", "enableFilterButton", unsupportedLens}},
        {"no lens in use, one with depth",
         cameraScene("none", phoneWith("P", {wide, depthTele}, nullptr)),
         {"showCameraControls", "enableFilterButton", unsupportedLens}},
        {"no lens has depth",
         cameraScene("device", phoneWith("P", {wide, tele}, wide)),
         {"showCameraControls", "enableFilterButton", unsupportedDevice}},
        {"local camera",
         cameraScene("local", Camera::avCamera(webcam("cam-1", "Webcam"))),
         {"showCameraControls", "enableFilterButton", needsPhoneApp}},
        {"screen", screenScene("screen"), {"showCameraControls", needsPhoneApp, "disableFilterButton"}},
        {"camera layer without camera",
         cameraScene("empty", std::nullopt),
         {"showCameraControls", needsPhoneApp, "disableFilterButton"}},
        {"first available phone", cameraScene("first", Camera::firstAvailableNetworkCamera()), {"hideCameraControls"}},
        {"no camera", cameraScene("no", Camera::noCamera()), {"hideCameraControls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.scene);
        canvas.presenter().updateCanvasControls(false);
        EXPECT_EQ(canvas.controls(), c.expected);
    }
}

TEST(MainPresenterCanvasTest, OnlyALiveTimelineUpdatesTheToolbarAndReplayOnlyFollowsTheMouseWithTheSnapshotButton) {
    struct Case {
        TimelineState state;
        bool mouseOver;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {TimelineState::recording, true, {}},
        {TimelineState::recording, false, {}},
        {TimelineState::replaying, true, {"showSnapshotButton"}},
        {TimelineState::replaying, false, {"hideSnapshotButton"}},
        {TimelineState::live,
         true,
         {"updateLayerIndicators(10000)", "showCanvasMenu", "showCameraControls", "updateAutoFramingControls",
          "enableFilterButton", needsPhoneApp}},
        {TimelineState::live,
         false,
         {"updateLayerIndicators(10000)", "hideAddToScene", "scheduleCanvasMenuHide", "showCameraControls",
          "updateAutoFramingControls", "enableFilterButton", needsPhoneApp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.state) << (c.mouseOver ? " over" : " outside"));
        Canvas canvas(cameraScene("S", Camera::avCamera(webcam("cam-1", "Webcam"))));
        canvas.h.surroundings.state = c.state;
        canvas.presenter().isMouseOveringCanvas = c.mouseOver;
        canvas.presenter().updateCanvasControls(true);
        EXPECT_EQ(canvas.calls(), c.expected);
    }
}

TEST(MainPresenterCanvasTest, TheLayerDotsCountTheBaseLayerTheOverlaysAndALook) {
    auto dressed = cameraScene("dressed", Camera::avCamera(webcam("cam-1", "Webcam")));
    dressed->setOverlays({std::make_shared<OverlayImage>(), std::make_shared<OverlayText>()});
    dressed->setTheme(Theme::themesInDrawer().back());
    ASSERT_NE(dressed->theme().rawValue(), "Neutral");
    const std::vector<std::pair<std::shared_ptr<Scene>, std::string>> cases = {
        {screenScene("screen"), "updateLayerIndicators(01000)"},
        {cameraScene("no camera yet", std::nullopt), "updateLayerIndicators(00000)"},
        {dressed, "updateLayerIndicators(10111)"},
    };
    for (const auto& [scene, expected] : cases) {
        SCOPED_TRACE(scene->title());
        Canvas canvas(scene);
        canvas.presenter().updateCanvasControls(false);
        EXPECT_EQ(canvas.calls().front(), expected);
    }
}

TEST(MainPresenterCanvasTest, AnEmptySceneOffersAddToSceneUnlessAPanelIsOpenAndTheMouseDrivesTheMenu) {
    Canvas canvas(Scene::make("Empty"));
    canvas.presenter().mouseEnteredCanvas();
    EXPECT_EQ(canvas.calls(),
              (Strings{"updateLayerIndicators(00000)", "showAddToScene", "hideCanvasMenu", "showCameraControls",
                       "updateAutoFramingControls", needsPhoneApp, "disableFilterButton"}));
    EXPECT_TRUE(canvas.presenter().isMouseOveringCanvas);

    canvas.presenter().buttonCanvasTextClicked();
    canvas.clear();
    canvas.presenter().updateCanvasControls(false);
    EXPECT_FALSE(canvas.called("showAddToScene"));
    EXPECT_TRUE(canvas.called("hideCanvasMenu"));

    canvas.clear();
    canvas.presenter().mouseDownCanvas();
    EXPECT_EQ(canvas.calls(), Strings{"collapseExpandableControls"});
}

TEST(MainPresenterCanvasTest, ASecondCameraPressLeavesTheDrawerAndItsCaptureAsTheyAre) {
    Canvas canvas(cameraScene("S", std::nullopt));
    canvas.presenter().buttonCanvasCameraClicked();
    canvas.presenter().buttonCanvasCameraClicked();
    EXPECT_EQ(canvas.h.log, Strings{"startCameraSessions"});
    EXPECT_EQ(canvas.h.view->count("showCameraDrawer"), 1);
    EXPECT_EQ(canvas.h.view->count("hideCameraDrawer"), 0);
    EXPECT_EQ(canvas.h.view->count("setAddButtonsSelected(100)"), 1);
    EXPECT_TRUE(canvas.presenter().isOverlayCameraOpen);

    // Closing the drawer stops the capture no scene needs.
    canvas.clear();
    canvas.presenter().cameraDrawerDidHide();
    EXPECT_FALSE(canvas.presenter().isOverlayCameraOpen);
    EXPECT_EQ(canvas.h.log, Strings{"stopUnusedSessions"});
    EXPECT_TRUE(canvas.called("setAddButtonsSelected(000)"));
    EXPECT_TRUE(canvas.called("hideCameraDrawer"));
}

TEST(MainPresenterCanvasTest, ImageClosesTheCameraDrawerAndTheRouterLeavesItsLayersToTheEditor) {
    Canvas canvas(cameraScene("S", std::nullopt));
    canvas.presenter().buttonCanvasCameraClicked();
    canvas.clear();
    canvas.presenter().buttonCanvasImageClicked();
    EXPECT_FALSE(canvas.presenter().isOverlayCameraOpen);
    EXPECT_TRUE(canvas.presenter().isOverlayImageOpen);
    EXPECT_EQ(canvas.calls(), (Strings{"hideCameraDrawer", "setAddButtonsSelected(010)", "hideCanvasMenu",
                                       "hideAddToScene", "showImageEditor"}));
    EXPECT_EQ(canvas.h.log, Strings{"hideImageOverlay:S"});

    // Closing it has the router draw them again.
    canvas.clear();
    canvas.presenter().closeImageEditor();
    EXPECT_FALSE(canvas.presenter().isOverlayImageOpen);
    EXPECT_EQ(canvas.h.log, Strings{"router:S"});
    EXPECT_TRUE(canvas.called("hideImageEditor"));
}

TEST(MainPresenterCanvasTest, ScreenAndFilterOpenBesideAnOpenEditor) {
    Canvas canvas(cameraScene("S", std::nullopt));
    canvas.presenter().buttonCanvasImageClicked();
    canvas.clear();
    canvas.presenter().buttonCanvasScreenClicked();
    EXPECT_TRUE(canvas.presenter().isOverlayImageOpen);
    EXPECT_TRUE(canvas.presenter().isOverlayScreenShareOpen);
    EXPECT_EQ(canvas.calls(), (Strings{"hideCanvasMenu", "hideAddToScene", "showScreenShareDrawer"}));

    canvas.clear();
    canvas.presenter().buttonCanvasFilterClicked();
    canvas.presenter().buttonCanvasFilterClicked();
    EXPECT_TRUE(canvas.presenter().isOverlayImageOpen);
    EXPECT_EQ(canvas.h.view->count("showFilterDrawer"), 1);

    // Picking a screen closes the editors and the filter drawer, not its own drawer.
    canvas.clear();
    canvas.presenter().selectScreenSource(ScreenCaptureSessionInputType::display(2));
    EXPECT_FALSE(canvas.presenter().isOverlayImageOpen);
    EXPECT_FALSE(canvas.presenter().isSelectFilterOpen);
    EXPECT_TRUE(canvas.presenter().isOverlayScreenShareOpen);
    const auto layer = canvas.scene->baseLayer();
    ASSERT_TRUE(layer && layer->screenLayer());
    EXPECT_EQ((*layer->screenLayer())->source(), ScreenCaptureSessionInputType::display(2));
    EXPECT_EQ(canvas.h.log, (Strings{"router:S", "save", "event:scene_update"}));

    canvas.presenter().selectScreenSource(ScreenCaptureSessionInputType::none());
    EXPECT_FALSE(canvas.scene->baseLayer());
}

TEST(MainPresenterCanvasTest, ScreenWithNothingToCaptureSaysWhyInsteadOfOpeningAnEmptyDrawer) {
    struct Access final : ScreenCaptureAccess {
        bool preflight() const override { return granted; }
        void request() override { ++requests; }
        bool granted = false;
        int requests = 0;
    } access;
    MainScreenHarness h;
    h.screenCapture = &access;
    h.timeline.set(h.projectOf({Scene::make("Empty")}));
    h.build();
    h.view->clear();

    h.presenter->didClickAddToSceneScreen();
    EXPECT_FALSE(h.presenter->isOverlayScreenShareOpen);
    EXPECT_EQ(h.view->count("showScreenShareDrawer"), 0);
    ASSERT_EQ(h.dialogs.shown.size(), 1u);
    EXPECT_EQ(h.dialogs.last()->options.title, "Screen sharing needs an X11 session");
    EXPECT_EQ(h.dialogs.last()->buttonTitles(), Strings{"Ok"}) << "no settings page to offer";
    EXPECT_EQ(access.requests, 0);

    // With a display to capture, the same press opens the drawer.
    h.dialogs.last()->press("Ok");
    access.granted = true;
    h.presenter->buttonCanvasScreenClicked();
    EXPECT_TRUE(h.presenter->isOverlayScreenShareOpen);
    EXPECT_EQ(h.view->count("showScreenShareDrawer"), 1);
    EXPECT_EQ(h.dialogs.shown.size(), 1u);
}

TEST(MainPresenterCanvasTest, TheX11AccessCheckRefusesASessionWithoutADisplay) {
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display ? display : "";
    X11ScreenCaptureAccess access;
    unsetenv("DISPLAY");
    EXPECT_FALSE(access.preflight());
    setenv("DISPLAY", ":999", 1);
    EXPECT_FALSE(access.preflight()) << "no server answers there";
    if (display)
        setenv("DISPLAY", kept.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (std::getenv("SORVEN_TEST_X11")) {
        EXPECT_TRUE(access.preflight()) << "the test X server answers";
    }
}

TEST(MainPresenterCanvasTest, ChoosingACameraSetsTheBaseLayerThenTellsTheRouterSavesAndReports) {
    const auto local = Camera::avCamera(webcam("cam-1", "Webcam"));
    {
        SCOPED_TRACE("a screen layer becomes a camera layer");
        Canvas canvas(screenScene("S"));
        canvas.presenter().selectCamera(local, nullptr);
        canvas.h.main.runPending();
        EXPECT_EQ(sceneCamera(*canvas.scene), local);
        EXPECT_EQ(canvas.h.log, (Strings{"router:S", "save", "event:scene_update"}));
        ASSERT_FALSE(canvas.h.view->drawer.reloadedTiles.empty());
        EXPECT_EQ(canvas.h.view->drawer.reloadedTiles.front(), canvas.scene);
    }
    {
        SCOPED_TRACE("a camera layer is kept, with the new camera");
        Canvas canvas(cameraScene("S", Camera::noCamera()));
        const auto before = *canvas.scene->baseLayer()->cameraLayer();
        canvas.presenter().selectCamera(local, nullptr);
        canvas.h.main.runPending();
        EXPECT_EQ(*canvas.scene->baseLayer()->cameraLayer(), before);
        EXPECT_EQ(before->camera(), local);
    }
    for (const auto& none : {std::optional<Camera>(), std::optional(Camera::noCamera())}) {
        SCOPED_TRACE("none removes the base layer");
        Canvas canvas(cameraScene("S", local));
        canvas.presenter().selectCamera(none, nullptr);
        canvas.h.main.runPending();
        EXPECT_FALSE(canvas.scene->baseLayer());
    }
}

TEST(MainPresenterCanvasTest, ALensPickIsSentAloneAndAKindThePhoneDoesNotListClearsItsLens) {
    const auto wide = lens(Lens::wide);
    const auto ultraWide = lens(Lens::ultraWide, true);
    const auto phone = phoneWith("P", {wide, ultraWide}, wide);
    Canvas canvas(cameraScene("S", std::nullopt));
    const auto before = phone.networkDevice()->deviceInformation();

    canvas.presenter().selectCamera(phone, lens(Lens::telephoto));
    canvas.h.main.runPending();
    ASSERT_EQ(canvas.h.sentToPhones.size(), 1u);
    const auto* sent = std::get_if<std::shared_ptr<DeviceInformation>>(&canvas.h.sentToPhones[0]);
    ASSERT_TRUE(sent && *sent);
    ASSERT_TRUE((*sent)->selectedCaptureDevice());
    EXPECT_EQ((*sent)->selectedCaptureDevice()->type(), Lens::telephoto);
    EXPECT_FALSE((*sent)->captureDevices() || (*sent)->batteryLevel() || (*sent)->batteryState() ||
                 (*sent)->thermalState());
    EXPECT_EQ(canvas.h.log, (Strings{"send:deviceInformation:P", "router:S", "save", "event:scene_update"}));

    // The phone's record is replaced, not changed under its readers.
    const auto after = phone.networkDevice()->deviceInformation();
    EXPECT_NE(after, before);
    EXPECT_EQ(before->selectedCaptureDevice(), wide);
    EXPECT_FALSE(after->selectedCaptureDevice());
    EXPECT_EQ(after->batteryLevel(), std::optional<std::uint32_t>(50));
    canvas.clear();
    canvas.presenter().updateCanvasControls(false);
    EXPECT_EQ(canvas.controls().back(), unsupportedLens);

    // A listed kind selects the phone's own lens object.
    canvas.presenter().selectCamera(phone, lens(Lens::ultraWide));
    canvas.h.main.runPending();
    EXPECT_EQ(phone.networkDevice()->deviceInformation()->selectedCaptureDevice(), ultraWide);
}

TEST(MainPresenterCanvasTest, ACameraChosenOffTheMainLoopIsAppliedOnIt) {
    const auto wide = lens(Lens::wide);
    const auto phone = phoneWith("P", {wide}, nullptr);
    Canvas canvas(cameraScene("S", std::nullopt));
    std::thread([&] { canvas.presenter().selectCamera(phone, wide); }).join();
    EXPECT_TRUE(canvas.h.log.empty());
    EXPECT_FALSE(phone.networkDevice()->deviceInformation()->selectedCaptureDevice());
    canvas.h.main.runPending();
    EXPECT_EQ(phone.networkDevice()->deviceInformation()->selectedCaptureDevice(), wide);
    EXPECT_EQ(sceneCamera(*canvas.scene), phone);
}

TEST(MainPresenterCanvasTest, BlurIsTheOnlyEditNeitherToldToTheRouterNorSavedAndOnlyAPhoneSceneHasIt) {
    for (const auto& scene : {cameraScene("L", Camera::avCamera(webcam("cam-1", "Webcam"))), screenScene("X"),
                              cameraScene("F", Camera::firstAvailableNetworkCamera())}) {
        SCOPED_TRACE(scene->title());
        Canvas canvas(scene);
        canvas.presenter().buttonCanvasBlurClicked();
        EXPECT_TRUE(canvas.scene->isBlurred());
        EXPECT_TRUE(canvas.calls().empty());
        EXPECT_TRUE(canvas.h.log.empty());
    }

    const auto depth = lens(Lens::wide, true);
    Canvas canvas(cameraScene("P", phoneWith("P", {depth}, depth)));
    canvas.presenter().buttonCanvasBlurClicked();
    EXPECT_FALSE(canvas.scene->isBlurred());
    EXPECT_EQ(canvas.h.log, (Strings{"send:clientVideoPipelineSettings:P", "event:scene_update"}));
    ASSERT_EQ(canvas.h.sentToPhones.size(), 1u);
    EXPECT_EQ(canvas.h.sentToPhones[0], SorvenMessage(ClientVideoPipelineSettings(false)));
    ASSERT_EQ(canvas.h.view->toasts.size(), 1u);
    EXPECT_EQ(canvas.h.view->toasts[0].title, "Blur off");
    EXPECT_EQ(canvas.h.view->toasts[0].leftImage, "Icon-Canvas-No-Blur");
    EXPECT_TRUE(canvas.called("setBlurButtonOff"));

    canvas.presenter().buttonCanvasBlurClicked();
    EXPECT_EQ(canvas.h.sentToPhones.back(), SorvenMessage(ClientVideoPipelineSettings(true)));
    EXPECT_EQ(canvas.h.view->toasts.back().title, "Blur on");
    EXPECT_EQ(canvas.h.view->toasts.back().leftImage, "Icon-Canvas-Blur");
}

TEST(MainPresenterCanvasTest, FramingOffKeepsThePositionSpeedAndZoom) {
    Canvas canvas(cameraScene("S", std::nullopt));
    auto& presenter = canvas.presenter();
    presenter.selectAutoFramingMode(std::uint8_t{2});
    presenter.selectAutoFramingSpeed(AutoFrameSettings::Speed::fast);
    presenter.setAutoFramingZoom(1.4);
    EXPECT_TRUE(canvas.scene->isAutoFraming());
    EXPECT_EQ(canvas.h.log, (Strings{"event:scene_update", "router:S", "faceRequests", "save", "event:scene_update",
                                     "router:S", "save", "event:scene_update", "router:S", "save"}));
    EXPECT_EQ(canvas.calls(), Strings{"enableAutoFramingAdjustments"});

    presenter.selectAutoFramingMode(std::uint8_t{3});
    EXPECT_FALSE(canvas.scene->isAutoFraming());
    EXPECT_TRUE(canvas.called("disableAutoFramingAdjustments"));
    const auto kept = canvas.scene->autoFrameSettings();
    EXPECT_EQ(kept.framing, AutoFrameSettings::Framing::right);
    EXPECT_EQ(kept.speed, AutoFrameSettings::Speed::fast);
    EXPECT_DOUBLE_EQ(kept.zoom, 1.4);

    // Speed and zoom leave framing off; a byte past "off" is no choice.
    presenter.selectAutoFramingSpeed(AutoFrameSettings::Speed::slow);
    canvas.clear();
    presenter.selectAutoFramingMode(std::uint8_t{4});
    EXPECT_FALSE(canvas.scene->isAutoFraming());
    EXPECT_TRUE(canvas.h.log.empty());
}

TEST(MainPresenterCanvasTest, CommittedLayersReplaceTheirKindAfterTheOthersAndCloseTheEditor) {
    auto scene = cameraScene("S", std::nullopt);
    const auto oldImage = std::make_shared<OverlayImage>();
    const auto text = std::make_shared<OverlayText>();
    scene->setOverlays({oldImage, text});
    Canvas canvas(scene);
    canvas.presenter().buttonCanvasImageClicked();
    canvas.clear();

    const auto newImage = std::make_shared<OverlayImage>();
    canvas.presenter().updateImageOverlays({newImage});
    EXPECT_EQ(scene->overlays(), (Scene::OverlayList{text, newImage}));
    EXPECT_FALSE(canvas.presenter().isOverlayImageOpen);
    EXPECT_EQ(canvas.h.log, (Strings{"save", "filmstrip", "router:S", "segmentationRequests", "event:scene_update"}));
    EXPECT_TRUE(canvas.called("hideImageEditor"));

    canvas.presenter().buttonCanvasTextClicked();
    canvas.clear();
    canvas.presenter().updateTextOverlays({});
    EXPECT_EQ(scene->overlays(), Scene::OverlayList{newImage});
    EXPECT_EQ(canvas.h.log, (Strings{"save", "filmstrip", "router:S", "event:scene_update"}));
}

TEST(MainPresenterCanvasTest, ALookIsSavedAndTheFilterDrawerStaysOpen) {
    Canvas canvas(cameraScene("S", std::nullopt));
    canvas.presenter().buttonCanvasFilterClicked();
    canvas.clear();
    const auto theme = Theme::themesInDrawer().back();
    canvas.presenter().selectTheme(theme);
    EXPECT_EQ(canvas.scene->theme(), theme);
    EXPECT_EQ(canvas.h.log, (Strings{"router:S", "save", "filmstrip", "event:scene_update"}));
    EXPECT_TRUE(canvas.presenter().isSelectFilterOpen);
    EXPECT_FALSE(canvas.called("hideFilterDrawer"));
}

TEST(MainPresenterCanvasTest, EachSwitchFlipsItsSettingAndSaysSo) {
    struct Case {
        std::string name;
        void (MainPresenter::*toggle)();
        std::function<bool(MainScreenHarness&)> setting;
        Strings titles;
        std::string icon;
        Strings log;
        Strings viewCalls;
    };
    const std::vector<Case> cases = {
        {"grid",
         &MainPresenter::toggleCameraGrid,
         [](auto& h) { return h.gridOn; },
         {"Guides on", "Guides off"},
         "Icon-Toast-Grid",
         {"event:grid", "event:grid"},
         {"showGrid", "showToast", "hideGrid", "showToast"}},
        {"watermark",
         &MainPresenter::toggleWatermark,
         [](auto& h) { return h.watermark; },
         {"Watermark off", "Watermark on"},
         "Icon-Toast-Image",
         {"router:S", "event:watermark", "router:S", "event:watermark"},
         {"showToast", "showToast"}},
        {"floating",
         &MainPresenter::toggleAlwaysOnTop,
         [](auto& h) { return h.floating; },
         {"Floating mode on", "Floating mode off"},
         "Icon-Toast-Floating",
         {},
         {"showToast", "showToast"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(cameraScene("S", std::nullopt));
        const bool initially = c.setting(canvas.h);
        (canvas.presenter().*c.toggle)();
        EXPECT_NE(c.setting(canvas.h), initially);
        (canvas.presenter().*c.toggle)();
        EXPECT_EQ(c.setting(canvas.h), initially);
        EXPECT_EQ(canvas.h.view->toastTitles(), c.titles);
        for (const auto& toast : canvas.h.view->toasts) EXPECT_EQ(toast.leftImage, c.icon);
        EXPECT_EQ(canvas.h.log, c.log);
        EXPECT_EQ(canvas.calls(), c.viewCalls);
    }
}

}  // namespace
}  // namespace sorven::mainscreen::test
