// The main view offscreen with the real presenter and interactor assembled
// around it by the wire-frame, on the harness's virtual main loop and fake
// surroundings: the toolbar follows the project that is current.
#include <gtest/gtest.h>

#include "app/main/MainScreenHarness.h"
#include "app/main/view/MainView.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/WidgetServices.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven::mainscreen {
namespace {

class MainViewAssembledTest : public testing::Test {
protected:
    void SetUp() override { WidgetServices::current().animator().setInstant(true); }
    void TearDown() override {
        harness.presenter.reset();
        view.reset();
        WidgetServices::current().animator().setInstant(false);
    }

    void assemble() {
        MainView::Environment e;
        e.executor = &harness.main;
        e.canAutoFrame = [] { return true; };
        e.keyboard.isLive = [] { return true; };
        view = std::shared_ptr<MainView>(make<MainView>(std::move(e)));
        harness.presenter = MainWireFrame::createModule(view, harness.environment());
        harness.main.runPending();
    }

    // Which of camera, screen, image, text and filter show their dot.
    std::string dots() const {
        std::string shown;
        for (const HintableButton* button :
             {view->buttonCanvasCamera(), view->buttonCanvasScreen(), view->buttonCanvasImage(),
              view->buttonCanvasText(), view->buttonCanvasFilter()})
            shown += button->isDotted() ? '1' : '0';
        return shown;
    }

    test::MainScreenHarness harness;
    std::shared_ptr<MainView> view;
};

TEST_F(MainViewAssembledTest, TheLayerDotsFollowTheSceneOfEachNewProject) {
    auto dressed = test::cameraScene("Dressed", Camera::avCamera(test::webcam("cam-1", "Webcam")));
    dressed->setOverlays({std::make_shared<OverlayImage>(), std::make_shared<OverlayText>()});
    harness.timeline.set(harness.projectOf({dressed}));
    assemble();
    ASSERT_EQ(dots(), "10110");

    // A new project comes with one empty scene, and no panel was open to close.
    harness.timeline.set(harness.projectOf({Scene::make("Scene 1")}));
    harness.main.runPending();
    EXPECT_EQ(dots(), "00000");
    EXPECT_FALSE(view->viewAddToScene()->isHidden()) << "its empty scene offers the add-to-scene menu";
}

}  // namespace
}  // namespace sorven::mainscreen
