// The toast on a virtual clock: when it fades, what a later show does to a
// pending dismissal, and which parts it shows.
#include <gtest/gtest.h>
#include <QLabel>

#include "app/model/uikit/Toast.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ToastView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// The two sources of time are under the test's control. The animator runs in instant mode, so a
// fade ends inside the call that starts it, and the clock moves only when a test advances it.
// Deadlines can therefore be checked to the millisecond without waiting.
class ToastViewTest : public testing::Test {
protected:
    void SetUp() override {
        // The animator belongs to the application-wide services, so TearDown has to switch this
        // back or later tests would run with instant fades too.
        WidgetServices::current().animator().setInstant(true);
        toast = make<ToastView>(clock, &canvas);
    }
    void TearDown() override {
        WidgetServices::current().animator().setInstant(false);
        // A toast still on the canvas is deleted with it as a child. A dismissed one has no parent
        // and would leak, and one a test has deleted reads as null here.
        if (toast && !toast->parentWidget()) delete toast.data();
    }

    QWidget canvas;
    VirtualExecutor clock;
    QPointer<ToastView> toast;
};

TEST_F(ToastViewTest, ALaterShowRestartsTheWaitAndOnDismissRunsOnceAfterRemoval) {
    struct Step {
        Duration at;
        bool onCanvas;
        int dismissals;
    };
    int dismissals = 0;
    bool removedBeforeDismiss = false;
    auto onDismiss = [&] {
        ++dismissals;
        // Read inside the callback, so it records the state at that very moment: the toast must
        // already be off the canvas when onDismiss runs.
        removedBeforeDismiss = toast->parentWidget() == nullptr;
    };
    toast->show(QString("first"), std::nullopt, QIcon(), QIcon(), 2.0, onDismiss);
    clock.advance(1s);
    // The first wait would end 1 s from here. The first step below lands on that moment, so an old
    // wait still running would show up as an early dismissal.
    toast->show(QString("second"), std::nullopt, QIcon(), QIcon(), 2.0, onDismiss);
    // Time since the second show: still there just before 2 s, faded at 2 s.
    const Step steps[] = {{1s, true, 0}, {999ms, true, 0}, {1ms, false, 1}, {10s, false, 1}};
    // The steps add up to 1 s, 1.999 s, 2 s and 12 s after the second show. The last one would
    // catch a second call of onDismiss.
    for (const Step& step : steps) {
        clock.advance(step.at);
        EXPECT_EQ(toast->parentWidget() == &canvas, step.onCanvas);
        EXPECT_EQ(dismissals, step.dismissals);
    }
    EXPECT_TRUE(removedBeforeDismiss);
    EXPECT_EQ(viewAlpha(toast), 0);
}

TEST_F(ToastViewTest, AShowWithoutDurationCallsOffThePendingDismissal) {
    int dismissals = 0;
    toast->show(QString("timed"), std::nullopt, QIcon(), QIcon(), 2.0, [&] { ++dismissals; });
    EXPECT_TRUE(toast->hasPendingDismissal());
    toast->show(QString("stays"), std::nullopt, QIcon(), QIcon(), std::nullopt);
    EXPECT_FALSE(toast->hasPendingDismissal());
    clock.advance(60s);
    EXPECT_EQ(toast->parentWidget(), &canvas);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(ToastViewTest, AViewGoneBeforeItsTimeIsNotDismissed) {
    int dismissals = 0;
    toast->show(QString("t"), std::nullopt, QIcon(), QIcon(), 2.0, [&] { ++dismissals; });
    // The wait is still pending here, and the clock is then taken well past its 2 s end.
    delete toast.data();
    clock.advance(5s);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(ToastViewTest, ShowsOnlyTheGivenParts) {
    struct Case {
        const char* what;
        std::optional<QString> title, subtitle;
        QIcon left, right;
    };
    const QIcon camera = kitIcon("Icon-Toast-Camera");
    // With a null camera the first case would expect a hidden left icon and so pass without
    // testing one.
    ASSERT_FALSE(camera.isNull());
    const Case cases[] = {
        {"all four", QString("t"), QString("s"), camera, kitIcon("icon_usb")},
        {"subtitle only", std::nullopt, QString("50 %"), QIcon(), QIcon()},
        {"nothing", std::nullopt, std::nullopt, QIcon(), QIcon()},
        {"empty title is still a title", QString(""), std::nullopt, camera, QIcon()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One toast serves all cases, so each show must also clear what the one before left:
        // "subtitle only" has to hide the title and both icons of "all four".
        toast->show(c.title, c.subtitle, c.left, c.right, std::nullopt);
        // The canvas is never shown, so isVisible would be false for every part; isHidden reads
        // the part's own flag.
        EXPECT_EQ(!toast->labelTitle()->isHidden(), c.title.has_value());
        EXPECT_EQ(toast->labelTitle()->text(), c.title.value_or(""));
        EXPECT_EQ(!toast->labelSubtitle()->isHidden(), c.subtitle.has_value());
        EXPECT_EQ(!toast->imageViewLeft()->isHidden(), !c.left.isNull());
        EXPECT_EQ(!toast->imageViewRight()->isHidden(), !c.right.isNull());
    }
}

TEST_F(ToastViewTest, CatalogueNoticesBringTheirIconsAndUnknownNamesNone) {
    toast->show(Toast::blur(false), QIcon(), std::nullopt);
    EXPECT_EQ(toast->labelTitle()->text(), "Blur off");
    EXPECT_FALSE(toast->imageViewLeft()->isHidden());
    toast->show(Toast::recordingStarted(), kitIcon("icon_wifi"), std::nullopt);
    EXPECT_TRUE(toast->imageViewLeft()->isHidden());
    EXPECT_FALSE(toast->imageViewRight()->isHidden());
    EXPECT_TRUE(kitIcon("Icon-Missing").isNull());
    EXPECT_TRUE(kitIcon("../uikit.qrc").isNull());
    // Every icon a notice names is in the catalogue, and the application's
    // own, which the connect-phone dialog shows.
    for (const char* name : {"Icon-Toast-Camera", "Icon-Toast-Grid", "Icon-Toast-User", "Icon-Canvas-Blur",
                             "Icon-Canvas-No-Blur", "Icon-Toast-Image", "Icon-Toast-Floating", "Icon-Toast-Delete",
                             "Icon-Toast-View", "Icon-Canvas-No-Screen", "icon_usb", "icon_wifi", "sorven"}) {
        SCOPED_TRACE(name);
        // An icon that is not null can still draw nothing, so its pixels are counted: more than 10
        // must be over half opaque.
        const QImage drawn = kitIcon(name).pixmap(20, 20).toImage();
        ASSERT_FALSE(drawn.isNull());
        int opaque = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) opaque += drawn.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(opaque, 10);
    }
}

}  // namespace
}  // namespace sorven
