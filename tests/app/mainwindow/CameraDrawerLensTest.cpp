// The camera drawer in the real main view, opened by its key through the
// real main screen module, with a phone that reports selfie, wide and
// telephoto lenses (wide current): the phone's tile shows exactly those
// lens buttons with wide marked, its connection icon follows the phone
// list, a lens click reports the lens and the tile's place; the arrow keys
// step the lens, mark it on the tile and tell the phone.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

#include "app/canvas/LensButton.h"
#include "app/composition/CameraCollectionViewItem.h"
#include "app/composition/OverlayCameraView.h"
#include "app/main/view/MainView.h"
#include "app/shell/ComposedCanvasPanels.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/WidgetServices.h"
#include "tests/app/main/MainScreenHarness.h"

namespace sorven::mainscreen {
namespace {

using Lens = DeviceInformation::CaptureDeviceType;
using composition::CameraCollectionViewItem;
using composition::IndexPath;
using composition::OverlayCameraView;

// Puts the real main view in a window, joins it to the main screen harness and the composed canvas
// panels, and works the camera drawer with keys, clicks and accessibility actions. View, panels
// and presenter share the harness's executor, phone list and timeline, so one change reaches them
// all. Work waits both on that executor and in Qt's event queue, and drain() must run both before
// a result is checked. Results come from the tile's buttons, from a recorder standing in as the
// tile's delegate, and from the messages the harness collected for the phones.
DeviceInformation::CaptureDevicePtr lens(Lens type) {
    return std::make_shared<DeviceInformation::CaptureDevice>(type, false, false);
}

// Only words failure messages; "?" covers the device types that are not among the four lenses
// tested here.
const char* nameOf(Lens type) {
    switch (type) {
        case Lens::selfie: return "selfie";
        case Lens::ultraWide: return "ultra wide";
        case Lens::wide: return "wide";
        case Lens::telephoto: return "telephoto";
        default: break;
    }
    return "?";
}

// Includes ultra wide, which the test phone lacks, so loops over this list also check the button
// that must stay hidden.
constexpr Lens allLenses[] = {Lens::selfie, Lens::ultraWide, Lens::wide, Lens::telephoto};

struct RecordingTileDelegate final : composition::CameraCollectionViewItemDelegate {
    void selectCamera(DeviceInformation::CaptureDevicePtr lens, IndexPath path) override {
        // A click without a lens is recorded as none instead of dereferencing the null pointer.
        reported.emplace_back(lens ? std::optional(lens->type()) : std::nullopt, path);
    }
    std::vector<std::pair<std::optional<Lens>, IndexPath>> reported;
};

class CameraDrawerLensTest : public testing::Test {
protected:
    void SetUp() override {
        // The animator is shared through WidgetServices, not owned by this fixture, so TearDown
        // has to switch instant mode off again for the tests that follow.
        WidgetServices::current().animator().setInstant(true);
        // Wide is the current lens; the list holds selfie, wide and telephoto in that order, which
        // is the order the arrow keys step through.
        auto information =
            DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, lens(Lens::wide),
                                    std::vector{lens(Lens::selfie), lens(Lens::wide), lens(Lens::telephoto)});
        phone_ = Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", information));
        h_.phones.set({{1, *phone_}});
        // The second scene gives an arrow key somewhere to go: if it stepped the scenes instead of
        // the lens, the current title would no longer be "Phone".
        h_.timeline.set(h_.projectOf({test::cameraScene("Phone", *phone_), Scene::make("Other")}));

        auto composition = std::make_shared<composition::CompositionEnvironment>();
        composition->main = &h_.main;
        composition->currentTimeline = [this] { return h_.timeline.get(); };
        composition->timelineState = [] { return TimelineState::live; };
        composition->playerClipID = [] { return std::nullopt; };
        composition->isSkimming = [] { return false; };
        composition->saveCurrentTimeline = [] {};
        composition->connectedCameras = h_.phones.publisher();
        // Looks the phone up at every call, so a test can move it to USB by adding its id to the
        // harness's set.
        composition->isConnectedOverUSB = [this](const NetworkDevice& device) {
            return h_.usbPhones.count(device.deviceID()) != 0;
        };

        MainView::Environment e;
        e.executor = &h_.main;
        e.canAutoFrame = [] { return false; };
        e.keyboard.isLive = [] { return true; };
        e.keyboard.currentScene = [this] { return h_.timeline.get()->currentScene(); };
        e.panels = std::make_shared<shell::ComposedCanvasPanels>(composition, nullptr);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = make<MainView>(std::move(e), window_.get());
        layout->addWidget(view_);
        window_->resize(1200, 800);
        window_->show();
        // The presenter holds its view weakly; the window owns it.
        viewHandle_ = std::shared_ptr<MainView>(view_, [](MainView*) {});
        h_.presenter = MainWireFrame::createModule(viewHandle_, h_.environment());
        drain();
        // Qt gives a widget keyboard focus only within the active window, so press() depends on
        // this wait.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        // The view goes with the window; the presenter must not outlive it.
        h_.presenter.reset();
        // The handle's deleter does nothing: this reset only ends the shared ownership, and the
        // view itself is destroyed with the window on the next line.
        viewHandle_.reset();
        window_.reset();
        WidgetServices::current().animator().setInstant(false);
    }

    // Alternates the two queues because a task on one may post to the other. Four rounds are the
    // limit, so a longer chain of hand-overs would need more.
    void drain() {
        for (int i = 0; i < 4; ++i) {
            h_.main.runPending();
            QCoreApplication::processEvents();
        }
    }
    // Sends the key to the scenes strip, or to the scenes drawer while there is no strip, and
    // settles both queues so that callers can check the result at once.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* strip = view_->scenesStrip() ? view_->scenesStrip() : view_->viewScenesDrawer();
        strip->setFocus();
        QTest::keyClick(strip, key, modifiers);
        drain();
    }
    // Null while the panel is not there, which is how the tests notice a drawer that did not open
    // or that a key closed.
    OverlayCameraView* drawer() const { return qobject_cast<OverlayCameraView*>(view_->viewOverlayCamera()); }
    // The phone's tile: the first of the phones' section.
    CameraCollectionViewItem* tile() const { return drawer() ? drawer()->cell(IndexPath{1, 0}) : nullptr; }

    // The one marked lens of the phone's tile; none when not exactly one is.
    std::optional<Lens> markedLens() const {
        // Counting guards against a leftover mark: with wide and telephoto both selected the count
        // is 2 and the result none, where returning the last match would report telephoto as if
        // all were well. The tile must exist.
        std::optional<Lens> marked;
        int count = 0;
        for (Lens type : allLenses)
            if (auto* button = tile()->lensButton(type); button && button->isSelected()) {
                marked = type;
                ++count;
            }
        return count == 1 ? marked : std::nullopt;
    }
    // The lens the phone was last told to use.
    std::optional<Lens> lensSentToPhone() const {
        // Searches from the newest message back, passing over other kinds of message and device
        // information that selects no lens; none when no message names one.
        for (auto message = h_.sentToPhones.rbegin(); message != h_.sentToPhones.rend(); ++message)
            if (const auto* sent = std::get_if<std::shared_ptr<DeviceInformation>>(&*message))
                if (*sent && (*sent)->selectedCaptureDevice()) return (*sent)->selectedCaptureDevice()->type();
        return std::nullopt;
    }

    // Declared first and so destroyed last: the executor and the publishers outlive the window and
    // the view that use them.
    test::MainScreenHarness h_;
    std::optional<Camera> phone_;
    std::unique_ptr<QWidget> window_;
    MainView* view_ = nullptr;
    std::shared_ptr<MainView> viewHandle_;
};

TEST_F(CameraDrawerLensTest, ThePhonesTileShowsItsLensesAndIconAndReportsALensClickWithItsPlace) {
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(drawer()) << "Ctrl+Shift+C did not open the camera drawer";
    ASSERT_TRUE(tile());
    EXPECT_EQ(tile()->camera(), phone_);

    // isHidden() reads the button's own hidden state, so the check does not depend on whether the
    // surrounding widgets are on screen.
    for (Lens type : allLenses)
        EXPECT_EQ(tile()->lensButton(type)->isHidden(), type == Lens::ultraWide) << nameOf(type);
    EXPECT_EQ(markedLens(), Lens::wide);

    // Over the network first; the phone list saying USB turns the icon.
    EXPECT_EQ(tile()->connectionIconName(), "icon_wifi");
    // Changing the set notifies nobody; publishing the same phone list again is what makes the
    // tile look up its connection anew.
    h_.usbPhones.insert("PHONE-1");
    h_.phones.set({{1, *phone_}});
    drain();
    EXPECT_EQ(tile()->connectionIconName(), "icon_usb");

    // A click reports the lens and the tile's place and marks nothing yet.
    RecordingTileDelegate recorder;
    // The recorder takes the drawer's place as delegate, so the click ends here and the drawer
    // does not act on it; wide therefore stays marked below.
    tile()->setDelegate(&recorder);
    tile()->lensButton(Lens::telephoto)->buttonClicked();
    drain();
    ASSERT_EQ(recorder.reported.size(), 1u);
    EXPECT_EQ(recorder.reported[0].first, Lens::telephoto);
    EXPECT_EQ(recorder.reported[0].second, (IndexPath{1, 0}));
    EXPECT_EQ(markedLens(), Lens::wide);
    // The recorder is a local while the tile lives until TearDown, so the tile must be pointed
    // back at the drawer before the test returns.
    tile()->setDelegate(drawer());
}

// The node below `root` that a screen reader announces as `name`, among
// those that show.
QAccessibleInterface* shownNodeNamed(QAccessibleInterface* root, const QString& name) {
    // Searches depth first and returns the first match, or null; `root` itself is not compared.
    if (!root) return nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // Skipping an invisible node skips everything below it too, so a button inside a hidden
        // parent is not found.
        if (!child || child->state().invisible) continue;
        if (child->text(QAccessible::Name) == name) return child;
        if (auto* found = shownNodeNamed(child, name)) return found;
    }
    return nullptr;
}

TEST_F(CameraDrawerLensTest, AScreenReaderFindsEachShownLensByTheNameItShowsAndPressesIt) {
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(tile()) << "Ctrl+Shift+C did not open the camera drawer with the phone";
    QAccessibleInterface* tileNode = QAccessible::queryAccessibleInterface(tile());
    ASSERT_TRUE(tileNode);
    RecordingTileDelegate recorder;
    tile()->setDelegate(&recorder);
    struct Case {
        const char* shown;
        std::optional<Lens> lens;  // none: the phone has no such lens
    };
    // "Ultra" is the counter-case: its button exists but is hidden for this phone, so a screen
    // reader must not come across it.
    for (const Case& c : {Case{"Selfie", Lens::selfie}, Case{"Ultra", std::nullopt}, Case{"Wide", Lens::wide},
                          Case{"Tele", Lens::telephoto}}) {
        QAccessibleInterface* node = shownNodeNamed(tileNode, c.shown);
        if (!c.lens) {
            EXPECT_FALSE(node) << c.shown << " shows, but the phone has no such lens";
            continue;
        }
        ASSERT_TRUE(node) << "no button named " << c.shown;
        EXPECT_EQ(node->role(), QAccessible::Button) << c.shown;
        ASSERT_TRUE(node->actionInterface()) << c.shown;
        // The recorder collects across all the cases; the count taken before the press tells this
        // press's report from the earlier ones.
        const auto reported = recorder.reported.size();
        // A pressed button animates its click before it clicks.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The click comes some time after the press action, so the queues are drained at every
        // poll until the report arrives.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            drain();
            return recorder.reported.size() > reported;
        })) << "pressing "
            << c.shown << " reported nothing";
        // Exactly one more: a press that reported twice would pass the wait above but fail here.
        ASSERT_EQ(recorder.reported.size(), reported + 1) << c.shown;
        EXPECT_EQ(recorder.reported.back().first, c.lens) << c.shown;
    }
    tile()->setDelegate(drawer());
}

// With selfie, wide and telephoto listed and wide marked, Down goes to telephoto, Down again wraps
// round to selfie, and Up wraps back to telephoto. Ultra wide is never a stop, as the phone does
// not have it.
TEST_F(CameraDrawerLensTest, DownDownUpStepTheLensToTelephotoSelfieTelephotoAndTellThePhone) {
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(tile()) << "Ctrl+Shift+C did not open the camera drawer with the phone";
    ASSERT_EQ(markedLens(), Lens::wide);

    struct Step {
        Qt::Key key;
        Lens lens;
    };
    for (const Step& step :
         {Step{Qt::Key_Down, Lens::telephoto}, Step{Qt::Key_Down, Lens::selfie}, Step{Qt::Key_Up, Lens::telephoto}}) {
        // The last step expects telephoto, which the first step already sent. Without this count,
        // that older message could be mistaken for a new one if the last key sent nothing.
        const auto sent = h_.sentToPhones.size();
        press(step.key);
        ASSERT_TRUE(drawer()) << "the arrow closed the drawer";
        EXPECT_EQ(markedLens(), step.lens) << nameOf(step.lens) << " is not marked";
        EXPECT_EQ(
            tile()->selectedCaptureDevice() ? std::optional(tile()->selectedCaptureDevice()->type()) : std::nullopt,
            step.lens);
        EXPECT_GT(h_.sentToPhones.size(), sent) << "nothing went to the phone";
        EXPECT_EQ(lensSentToPhone(), step.lens) << "the phone was not told " << nameOf(step.lens);
    }
    EXPECT_EQ(h_.timeline.get()->currentScene()->title(), "Phone") << "an arrow changed the scene";
}

}  // namespace
}  // namespace sorven::mainscreen
