// The drawer offscreen, its animations driven by a virtual clock: where it
// is after 0.15 s, who gets the keyboard, and the order of what it tells
// its user and its delegate.
#include <gtest/gtest.h>

#include <QListView>

#include "app/canvas/DrawerView.h"
#include "app/support/VirtualAnimationClock.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"

namespace sorven {
namespace {

using test::VirtualAnimationClock;

// Writes each delegate call into a list owned by the test. The completions push into the same
// list, so a single comparison checks the order between the drawer's user and its delegate. The
// list is held by reference and must outlive the listener.
class Listener : public DrawerViewDelegate {
public:
    explicit Listener(std::vector<std::string>& log) : log_(log) {}
    void willShowDrawer() override { log_.push_back("willShowDrawer"); }
    void didShowDrawer() override { log_.push_back("didShowDrawer"); }
    void willHideDrawer() override { log_.push_back("willHideDrawer"); }
    void didHideDrawer() override { log_.push_back("didHideDrawer"); }
    void buttonCloseDrawerCicked() override { log_.push_back("buttonCloseDrawerCicked"); }

private:
    std::vector<std::string>& log_;
};

class DrawerViewTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 300);
        drawer = make<DrawerView>(&window);
        // The open height follows from this value: 95 for the collection plus 32 gives the 127
        // expected below.
        drawer->setCollectionHeight(95);
        drawer->setFixedWidth(700);
        drawer->setDelegate(listener);
        window.show();
    }

    // Declared first, so it exists before the window and the drawer and is destroyed after them.
    // The animations move only when a test calls advanceBy.
    VirtualAnimationClock clock;
    QWidget window;
    std::vector<std::string> log;
    // Built from log, which therefore has to be declared above it.
    std::shared_ptr<Listener> listener = std::make_shared<Listener>(log);
    // The window owns the drawer as its parent. Some tests delete the drawer early; the QPointer
    // then becomes null, and Qt takes the drawer off the window's children, so it is not deleted
    // twice.
    QPointer<DrawerView> drawer;
};

TEST_F(DrawerViewTest, ANewDrawerIsClosed) {
    EXPECT_EQ(drawer->height(), 0);
    EXPECT_TRUE(drawer->buttonClose()->isHidden());
    EXPECT_EQ(viewAlpha(drawer->buttonClose()), 0);
    EXPECT_TRUE(drawer->buttonBackground()->isHidden());
    EXPECT_TRUE(log.empty());
}

TEST_F(DrawerViewTest, OpeningGrowsToTheCollectionPlus32In150MsAndFocusesTheCollection) {
    drawer->showDrawer([this] { log.push_back("completion"); });
    // willShowDrawer comes from within showDrawer itself, before the clock has moved at all.
    EXPECT_EQ(log, std::vector<std::string>{"willShowDrawer"});
    EXPECT_FALSE(drawer->buttonBackground()->isHidden());
    EXPECT_FALSE(drawer->buttonClose()->isHidden());

    clock.advanceBy(75);
    // Halfway through, only a height strictly between closed and open is required, which leaves
    // the easing curve free to change.
    EXPECT_GT(drawer->height(), 0);
    EXPECT_LT(drawer->height(), 127);
    EXPECT_EQ(log.size(), 1u);

    clock.advanceBy(75);
    EXPECT_EQ(drawer->height(), 127);
    EXPECT_EQ(viewAlpha(drawer->buttonClose()), 1);
    EXPECT_EQ(window.focusWidget(), drawer->collectionView());
    EXPECT_EQ(log, (std::vector<std::string>{"willShowDrawer", "completion", "didShowDrawer"}));

    // Opening an open drawer runs the whole opening again.
    drawer->showDrawer();
    clock.advanceBy(150);
    EXPECT_EQ(drawer->height(), 127);
    // Three entries from the first opening, plus willShowDrawer and didShowDrawer from the second,
    // which was given no completion.
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back(), "didShowDrawer");
}

TEST_F(DrawerViewTest, TheCloseButtonOnlyTellsTheDelegate) {
    drawer->showDrawer();
    clock.advanceBy(150);
    log.clear();
    drawer->buttonClose()->click();
    // Lets a full animation's time pass, so that a closing started by the click would show in the
    // log and in the height.
    clock.advanceBy(150);
    EXPECT_EQ(log, std::vector<std::string>{"buttonCloseDrawerCicked"});
    EXPECT_EQ(drawer->height(), 127);

    // A delegate that answers only the close button hears nothing else.
    struct CloseOnly : DrawerViewDelegate {
        int closes = 0;
        void buttonCloseDrawerCicked() override { ++closes; }
    };
    // CloseOnly can be created although it overrides a single callback, so the others have default
    // bodies. The hiding below runs through those defaults.
    auto closeOnly = std::make_shared<CloseOnly>();
    drawer->setDelegate(closeOnly);
    drawer->hideDrawer();
    clock.advanceBy(150);
    drawer->buttonClose()->click();
    EXPECT_EQ(closeOnly->closes, 1);
}

TEST_F(DrawerViewTest, ClosingFinishesItsOwnStepsThenTheCompletionRemovesItThenTheDelegateHears) {
    drawer->showDrawer();
    clock.advanceBy(150);
    log.clear();

    drawer->hideDrawer([this] {
        log.push_back(drawer ? "completion, drawer there" : "completion, drawer gone");
        EXPECT_TRUE(drawer->buttonClose()->isHidden());
        EXPECT_EQ(drawer->height(), 0);
        // Deletes the drawer inside its own completion. Whatever runs afterwards, the
        // didHideDrawer call included, must not touch the drawer's members. The lambda captures
        // the fixture, so it survives the deletion itself.
        delete drawer.data();
    });
    EXPECT_EQ(log, std::vector<std::string>{"willHideDrawer"});
    EXPECT_TRUE(drawer->buttonBackground()->isHidden());
    clock.advanceBy(150);
    EXPECT_EQ(log, (std::vector<std::string>{"willHideDrawer", "completion, drawer there", "didHideDrawer"}));
    EXPECT_TRUE(drawer.isNull());
}

TEST_F(DrawerViewTest, ADrawerGoneDuringItsAnimationStillRunsTheCompletionAndTellsTheDelegate) {
    drawer->showDrawer([this] { log.push_back("completion"); });
    clock.advanceBy(50);
    delete drawer.data();
    // The drawer went at 50 ms of 150, so this step passes the moment the opening would have
    // ended. The completion and didShowDrawer must each arrive exactly once.
    clock.advanceBy(150);
    EXPECT_EQ(log, (std::vector<std::string>{"willShowDrawer", "completion", "didShowDrawer"}));
}

TEST_F(DrawerViewTest, AReopeningAskedForWhileItClosesWinsAndKeepsTheCloseButton) {
    drawer->showDrawer();
    clock.advanceBy(150);
    log.clear();

    drawer->hideDrawer([this] { log.push_back("hide completion"); });
    clock.advanceBy(50);
    drawer->showDrawer();
    // The closing had 100 ms left and the reopening needs 150, so 300 ms outlasts both and any
    // late step of the closing would have taken effect by now.
    clock.advanceBy(300);
    EXPECT_FALSE(drawer->buttonClose()->isHidden()) << "the closing's fade-out hid it after the reopening";
    EXPECT_EQ(viewAlpha(drawer->buttonClose()), 1);
    EXPECT_FALSE(drawer->buttonBackground()->isHidden());
    EXPECT_EQ(drawer->height(), 127);
    EXPECT_EQ(log, (std::vector<std::string>{"willHideDrawer", "willShowDrawer", "didShowDrawer"}))
        << "the closing that never finished neither completes nor says it did";
}

}  // namespace
}  // namespace sorven
