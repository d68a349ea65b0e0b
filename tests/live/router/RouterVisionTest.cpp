// Which cameras the scenes ask faces and person masks of, where the
// answers go, and the blur setting a phone is told.
#include "RouterFixture.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {
namespace {

class RouterVisionTest : public test::RouterFixture {};

// The content is edited as a copy, so the flag reaches the overlay only through setContent.
std::shared_ptr<OverlayText> visionTestText(bool masked) {
    auto text = std::make_shared<OverlayText>();
    auto content = text->content();
    content.isMasked = masked;
    text->setContent(content);
    return text;
}

// An empty optional leaves the flag unset, which the cases below expect to count as not masked.
std::shared_ptr<OverlayImage> visionTestImage(std::optional<bool> masked) {
    auto image = test::routerColourOverlay({0, 255, 0, 255});
    auto content = image->content();
    content.isMasked = masked;
    image->setContent(content);
    return image;
}

TEST_F(RouterVisionTest, ScenesDecideWhichCamerasAnalyseFacesAndMasks) {
    struct Case {
        const char* name;
        std::shared_ptr<Scene> scene;
        bool autoFraming;
        Scene::OverlayList overlays;
        bool faces;  // wanted of the scene's camera (and its recorded frames)
        bool masks;
    };
    auto withoutCamera = Scene::make("No camera");
    withoutCamera->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    // Faces follow framing and masks follow a masked overlay, but only where the base layer is a
    // phone or a local camera. The second and third cases have both settings on and still expect
    // neither.
    std::vector<Case> cases{
        {"framing a phone", test::routerPhoneScene("phone-a"), true, {}, true, false},
        {"framing a screen", test::routerDisplayScene(1), true, {visionTestText(true)}, false, false},
        {"framing a layer without camera", withoutCamera, true, {visionTestText(true)}, false, false},
        {"masked text over a local camera",
         test::routerLocalCameraScene("cam-b"),
         false,
         {visionTestText(true)},
         false,
         true},
        {"masked image over a phone",
         test::routerPhoneScene("phone-c"),
         false,
         {visionTestText(false), visionTestImage(true)},
         false,
         true},
        {"unmasked overlays",
         test::routerPhoneScene("phone-d"),
         false,
         {visionTestText(false), visionTestImage(std::nullopt)},
         false,
         false},
        {"framing a local camera", test::routerLocalCameraScene("cam-e"), true, {}, true, false},
    };
    RouterSceneList scenes;
    for (auto& c : cases) {
        c.scene->setAutoFraming(c.autoFraming);
        c.scene->setOverlays(c.overlays);
        // The project gets the same scene objects the cases hold, so a later change through a case
        // changes the project's scene.
        scenes.push_back(c.scene);
    }
    // phone-a's manager exists before the scenes ask; phone-c's comes after.
    start({});
    connectedPhones.set({{1, "phone-a"}, {3, "phone-c"}, {4, "phone-d"}});
    const auto phoneA = router->visionManager("phone-a");
    project->setScenes(scenes);
    main.runPending();
    const auto phoneC = router->visionManager("phone-c");
    const auto phoneD = router->visionManager("phone-d");

    // Local cameras are asked through whole sets, and the last set published must hold exactly the
    // ids wanted. Phones never appear in them: phone-a is framed, yet only cam-e is listed.
    EXPECT_EQ(localFaceRequests.values().back(), (std::set<std::string>{"cam-e"}));
    EXPECT_EQ(localMaskRequests.values().back(), (std::set<std::string>{"cam-b"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These two managers carry their own scene's wishes, whatever the other scenes ask.
        for (const auto& manager :
             {router->scrubbingVisionManager(c.scene->id()), router->skimmingVisionManager(c.scene->id())}) {
            EXPECT_EQ(manager->shouldDetectFaces(), c.faces);
            EXPECT_EQ(manager->shouldGeneratePersonSegmentationMask(), c.masks);
        }
    }
    EXPECT_TRUE(phoneA->shouldDetectFaces());
    EXPECT_FALSE(phoneA->shouldGeneratePersonSegmentationMask());
    EXPECT_TRUE(phoneC->shouldGeneratePersonSegmentationMask()) << "a phone linked after the update";
    EXPECT_FALSE(phoneD->shouldDetectFaces());
    EXPECT_FALSE(phoneD->shouldGeneratePersonSegmentationMask());

    // Framing off everywhere turns the phone's detection off again.
    cases.front().scene->setAutoFraming(false);
    // One scene alone shows phone-a, so clearing its framing leaves nobody wanting its faces. The
    // check uses the manager fetched before the scenes were set, so the router has to switch that
    // same object.
    router->updateFaceRecognitionRequests();
    EXPECT_FALSE(phoneA->shouldDetectFaces());
}

// Stands in for the face model: one face in every picture.
class VisionTestOneFace final : public VisionAnalyzer {
public:
    bool hasFaceRequest() override { return true; }
    bool hasPersonSegmentationRequest() override { return false; }
    VisionOutcome<FaceObservations> detectFaces(const PixelBuffer&) override {
        return {FaceObservations{FaceObservation{Rect::make(0.4, 0.4, 0.2, 0.2), 0.9f}}, std::nullopt};
    }
    VisionOutcome<PixelBuffer> segmentPerson(const PixelBuffer&) override { return {}; }
};

TEST_F(RouterVisionTest, FacesGoToTheLiveCompositorsOfTheirSourceAndAPhonesNotWhileReplaying) {
    makeVisionManager = [this] {
        return std::make_shared<VisionManager>([] { return std::make_unique<VisionTestOneFace>(); },
                                               [] { return true; }, main.clock(), nullptr, VisionManager::Queues{main});
    };
    auto framed = test::routerPhoneScene("phone-1", "Framed");
    framed->setAutoFraming(true);
    auto plain = test::routerPhoneScene("phone-1", "Plain");
    auto camera = test::routerLocalCameraScene("cam-1");
    // A phone whose id equals the local camera's; its queue must stay empty when cam-1's faces are
    // published.
    auto impostor = test::routerPhoneScene("cam-1");
    start({framed, plain, camera, impostor});
    auto facesOf = [&](const std::shared_ptr<Scene>& scene) {
        return router->pipelines(scene).livePipeline->faceObservationsQueue.getNonExpired().size();
    };

    // The phone links after the scenes asked for faces: one scene framing
    // it is enough, and both scenes showing it get the faces.
    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return facesOf(framed) > 0 && facesOf(plain) > 0; }));
    EXPECT_EQ(facesOf(impostor), 0u);

    const FaceObservations local{FaceObservation{Rect::make(0, 0, 0.5, 0.5), 1.0f}};
    localFaces.set(CaptureSessionsManager::FaceObservationOutput{"cam-1", local});
    // Exactly one, from the single value set above. It is read without running the main executor,
    // so delivery must happen within set.
    EXPECT_EQ(facesOf(camera), 1u);
    EXPECT_EQ(facesOf(impostor), 0u);

    // While replaying a phone's results are dropped, a local source's kept.
    timeline->setState(TimelineState::replaying);
    const auto other = test::routerPhoneScene("phone-2");
    project->setScenes({framed, plain, camera, impostor, other});
    registerLink(2, "phone-2");
    // Analysis is called directly because no video is sent for phone-2 and its scene does not ask
    // for framing.
    router->visionManager("phone-2")->analyzeFaces(test::routerSolidPicture(64, 36, {0, 0, 0, 255}));
    EXPECT_EQ(facesOf(other), 0u);
    localFaces.set(CaptureSessionsManager::FaceObservationOutput{"cam-1", local});
    EXPECT_EQ(router->pipelines(camera).livePipeline->faceObservationsQueue.getNonExpired().front(), local);
}

TEST_F(RouterVisionTest, APhoneIsToldTheBlurOfTheSceneThatShowsIt) {
    auto phone = test::routerPhoneScene("phone-1");
    phone->setBlurred(false);
    auto screen = test::routerDisplayScene(1);
    start({phone, screen});

    router->sceneUpdated(phone);
    router->sceneUpdated(phone);
    router->sceneUpdated(screen);
    using Sent = std::pair<std::string, std::optional<bool>>;
    // Two applications of the phone's scene give two messages, so an unchanged value is sent
    // again, while the screen's scene adds none.
    EXPECT_EQ(sentBlur.values(), (std::vector<Sent>{{"phone-1", false}, {"phone-1", false}}));

    // On connection, only the phone the current scene shows.
    connectedDevice.set("phone-2");
    connectedDevice.set("phone-1");
    // Two from the updates plus one for phone-1 makes three; phone-2 connected first and added
    // nothing, as the current scene does not show it.
    EXPECT_EQ(sentBlur.size(), 3u);
    EXPECT_EQ(sentBlur.values().back(), (Sent{"phone-1", false}));
    project->setCurrentScene(screen);
    // The connecting id reads like the current scene's screen, but that scene shows no phone, so
    // the count stays at three.
    connectedDevice.set("display_1");
    EXPECT_EQ(sentBlur.size(), 3u);
}

}  // namespace
}  // namespace sorven
