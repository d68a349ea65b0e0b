// The camera drawer in process, against the real capture-session manager
// and two fake cameras (red A, blue B): its three sections, each tile
// showing only its own camera's pictures, a click that picks a camera, and
// the close button, after which the sessions no scene uses are stopped, as
// the application wires the drawer's close to the manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/composition/CameraCollectionViewItem.h"
#include "app/composition/OverlayCameraView.h"
#include "app/support/QtPump.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/live/sessions/LiveTimeline.h"
#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

namespace sorven::composition {
namespace {

using namespace std::chrono_literals;

using test::pumpUntil;

// What the presenter does for the drawer, reduced to the capture sessions.
class SessionsDelegate final : public OverlayCameraDelegate {
public:
    explicit SessionsDelegate(CaptureSessionsManager& manager) : manager_(manager) {}
    void selectCamera(const std::optional<Camera>& camera, DeviceInformation::CaptureDevicePtr) override {
        picked = camera;
    }
    void showConnectPhoneDialog() override { ++connectDialogs; }
    void cameraDrawerDidHide() override { manager_.stopUnusedCaptureSessions(); }

    std::optional<Camera> picked;
    int connectDialogs = 0;

private:
    CaptureSessionsManager& manager_;
};

QRgb centre(const QImage& image) { return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2); }
bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isBlue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 60 && qGreen(p) < 60; }

bool running(const CaptureSessionsManager& manager, const std::string& id) {
    const auto sessions = manager.captureSessionDebugInfo();
    const auto found = sessions.find(id);
    return found != sessions.end() && found->second->isRunning();
}

TEST(CameraDrawerSessions, TilesShowTheirOwnCamerasAndClosingStopsUnusedSessions) {
    test::configureConstantsForTests();
    test::TempDir dir;
    for (auto [id, colour] : {std::pair{"A", Qt::red}, std::pair{"B", Qt::blue}}) {
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(colour);
        const auto path = (dir / (std::string(id) + ".png")).string();
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        ASSERT_TRUE(FakeCameras::shared().plug({id, path}));
    }
    // The system's cameras, as the engine lists them; a project whose scenes
    // use no camera.
    const auto devices = CaptureDeviceBrowser::standard(FakeCameras::shared(), PipeWireAudioNodes::shared());
    DisplaysAndWindowsBrowser noScreens(nullptr);
    auto environment = CaptureSessionsManager::Environment::standard(
        *devices, noScreens, std::make_shared<LiveTimelineHolder>(), FakeCameras::shared());
    CaptureSessionsManager manager(MainLoop::shared(), environment);
    ASSERT_TRUE(pumpUntil([&] {
        const auto sessions = manager.captureSessionDebugInfo();
        return sessions.count("A") && sessions.count("B");
    })) << "no sessions for the fake cameras";

    auto feeds = std::make_shared<CompositionEnvironment>();
    feeds->main = &MainLoop::shared();
    feeds->rawVideoOutputs =
        manager.videoOutputsPublisher().map([](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
            std::optional<AVServerRouter::RawVideoOutput> raw;
            if (output) raw = AVServerRouter::RawVideoOutput{output->uniqueID, output->sampleBuffer};
            return raw;
        });
    auto delegate = std::make_shared<SessionsDelegate>(manager);

    // Opening: every local camera's session runs while the drawer is open.
    manager.startAllCaptureSessions<VideoDeviceCaptureSession>();
    QWidget host;
    host.resize(900, 200);
    auto* drawer = make<OverlayCameraView>(feeds, &host);
    drawer->setCameraDelegate(delegate);
    drawer->setGeometry(0, 0, 900, 127);
    drawer->reloadCameras({}, {Camera::avCamera("A"), Camera::avCamera("B")}, std::nullopt);
    host.show();
    drawer->showDrawer();

    ASSERT_EQ(drawer->model().numberOfItems(0), 1);
    ASSERT_EQ(drawer->model().camera({1, 0})->kind(), Camera::Kind::setupCamera);
    ASSERT_EQ(drawer->model().numberOfItems(2), 2);
    EXPECT_EQ(drawer->strip()->selection(), (IndexPath{0, 0}));
    auto* setup = drawer->cell({1, 0});
    auto* a = drawer->cell({2, 0});
    auto* b = drawer->cell({2, 1});
    ASSERT_TRUE(setup && a && b);
    EXPECT_EQ(setup->width(), 132);
    EXPECT_TRUE(setup->imageViewSetup()->isVisibleTo(setup));
    EXPECT_FALSE(a->imageViewSetup()->isVisibleTo(a));
    EXPECT_FALSE(a->stackViewLens()->isVisibleTo(a));
    EXPECT_TRUE(a->connectionIconName().isEmpty());
    EXPECT_TRUE(pumpUntil([&] {
        return isRed(centre(a->sampleBufferDisplayView()->currentImage())) &&
               isBlue(centre(b->sampleBufferDisplayView()->currentImage()));
    })) << "the tiles did not show their cameras";
    // Never another camera's picture: B's tile keeps showing blue.
    for (int i = 0; i < 5; ++i) {
        pumpUntil([] { return false; }, 50ms);
        EXPECT_TRUE(isBlue(centre(b->sampleBufferDisplayView()->currentImage())));
        EXPECT_TRUE(isRed(centre(a->sampleBufferDisplayView()->currentImage())));
    }
    EXPECT_TRUE(running(manager, "A"));

    // The set-up tile asks for the connect-phone dialog and stays unselected.
    QTest::mouseClick(setup, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(pumpUntil([&] { return delegate->connectDialogs == 1; }));
    EXPECT_FALSE(drawer->strip()->selection());

    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(pumpUntil([&] { return delegate->picked.has_value(); }));
    EXPECT_EQ(delegate->picked->localDeviceID(), "B");
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(a->isSelected());

    drawer->buttonClose()->click();
    EXPECT_TRUE(pumpUntil([&] { return !running(manager, "A") && !running(manager, "B"); }))
        << "closing the drawer left sessions no scene uses running";
    FakeCameras::shared().unplug("A");
    FakeCameras::shared().unplug("B");
}

}  // namespace
}  // namespace sorven::composition
