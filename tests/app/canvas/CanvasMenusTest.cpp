// The add-to-scene menu, the lens button and the global menu offscreen:
// their hover looks and what a click tells their delegates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>

#include "app/canvas/AddToSceneView.h"
#include "app/canvas/GlobalMenuView.h"
#include "app/canvas/LensButton.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"

namespace sorven {
namespace {

// Delivers a made-up enter event straight to the widget. sendEvent runs the handlers before it
// returns, so a test can check the hover look on the very next line without an event loop. It does
// not take ownership, which is why the event can live on the stack.
void enter(QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

// The counterpart of enter. A leave event has no position, so a plain QEvent with the Leave type
// is enough.
void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// One recorder stands in for the delegates of all three views. Each callback appends its own word,
// so the log shows both which callback ran and in what order.
struct Clicks : AddToSceneDelegate, LensButtonDelegate, GlobalMenuDelegate {
    std::vector<std::string> log;
    void didClickAddToSceneCamera() override { log.push_back("camera"); }
    void didClickAddToSceneScreen() override { log.push_back("screen"); }
    void didClickAddToSceneImage() override { log.push_back("image"); }
    void didClickAddToSceneText() override { log.push_back("text"); }
    void lensClicked(LensButton*) override { log.push_back("lens"); }
    void didClickCalendarEvent() override { log.push_back("event"); }
    void didClickAddCalendar() override { log.push_back("add calendar"); }
    void didClickSnapshot() override { log.push_back("snapshot"); }
};

TEST(AddToSceneViewTest, TheTileUnderThePointerLightsUpAndClicksOnlyReport) {
    std::unique_ptr<AddToSceneView> menu(make<AddToSceneView>());
    menu->show();
    const Color resting = AddToSceneView::restingTileColor();
    // The resting colour comes from the view itself and serves as the yardstick below; this line
    // pins its alpha so that the yardstick cannot drift unnoticed.
    EXPECT_EQ(resting.alpha, 0.2);

    enter(menu->buttonCamera());
    EXPECT_EQ(menu->iconCamera()->backgroundColor(), Palette::brand2());
    leave(menu->buttonCamera());
    enter(menu->buttonImage());
    EXPECT_EQ(menu->iconCamera()->backgroundColor(), resting);
    EXPECT_EQ(menu->iconImage()->backgroundColor(), Palette::brand2());
    EXPECT_EQ(menu->iconScreen()->backgroundColor(), resting);

    // A button that is none of the four changes nothing.
    std::unique_ptr<CustomButton> stranger(make<CustomButton>());
    menu->mouseEnteredButton(stranger.get());
    EXPECT_EQ(menu->iconText()->backgroundColor(), resting);

    menu->buttonScreen()->click();  // no delegate: nothing happens
    auto clicks = std::make_shared<Clicks>();
    menu->setDelegate(clicks);
    menu->buttonScreen()->click();
    EXPECT_EQ(clicks->log, std::vector<std::string>{"screen"});
    // The log is not cleared after the first click, so "screen" stays in front of the three words
    // added here.
    for (CustomButton* button : {menu->buttonCamera(), menu->buttonImage(), menu->buttonText()}) button->click();
    EXPECT_EQ(clicks->log, (std::vector<std::string>{"screen", "camera", "image", "text"}));
    EXPECT_TRUE(menu->isVisible());
    // The image tile was entered and never left, so it must still be lit: clicks, even on other
    // buttons, do not reset the hover look.
    EXPECT_EQ(menu->iconImage()->backgroundColor(), Palette::brand2());
}

TEST(LensButtonTest, DimsUnlessHoveredOrSelectedAndLeavesSelectionToItsOwner) {
    std::unique_ptr<LensButton> lens(make<LensButton>());
    // Checks that title and icon are equally dimmed before returning the shared value, so every
    // alpha() below covers both widgets.
    auto alpha = [&] {
        EXPECT_EQ(viewAlpha(lens->labelTitle()), viewAlpha(lens->imageViewIcon()));
        return viewAlpha(lens->labelTitle());
    };
    lens->setTitle(QStringLiteral("Ultra Wide"));
    EXPECT_EQ(lens->labelTitle()->text(), "Ultra Wide");
    EXPECT_EQ(alpha(), 0.75);

    enter(lens->buttonBackground());
    EXPECT_TRUE(lens->isMousingOver());
    EXPECT_EQ(alpha(), 1.0);
    leave(lens->buttonBackground());
    EXPECT_EQ(alpha(), 0.75);

    lens->setSelected(true);
    lens->updateSelectionAppearance();
    EXPECT_EQ(lens->viewIcon()->backgroundColor(), Palette::brand2());
    // On a selected lens an enter does not count as hovering, and the leave that follows must not
    // dim it: the alpha stays at 1.0 instead of falling to 0.75.
    enter(lens->buttonBackground());
    EXPECT_FALSE(lens->isMousingOver());
    leave(lens->buttonBackground());
    EXPECT_EQ(alpha(), 1.0);
    EXPECT_EQ(lens->viewIcon()->backgroundColor(), Palette::brand2());

    // Deselected under the pointer: dimmed all the same, and the exit keeps it so.
    lens->setSelected(false);
    // The lens is no longer selected, so this enter would normally lift it to 1.0. The 0.75 read
    // afterwards shows that updateSelectionAppearance goes by the selection and ignores the
    // pointer.
    enter(lens->buttonBackground());
    lens->updateSelectionAppearance();
    EXPECT_EQ(alpha(), 0.75);
    EXPECT_EQ(lens->viewIcon()->backgroundColor().alpha, 0);
    leave(lens->buttonBackground());
    EXPECT_EQ(alpha(), 0.75);

    auto clicks = std::make_shared<Clicks>();
    lens->setDelegate(clicks);
    lens->buttonBackground()->click();
    EXPECT_EQ(clicks->log, std::vector<std::string>{"lens"});
    // The delegate here only logs, so nothing has changed the selection. An owner that wants the
    // clicked lens selected has to set that itself.
    EXPECT_FALSE(lens->isSelected());
    EXPECT_EQ(alpha(), 0.75);
}

TEST(GlobalMenuViewTest, ShowsTheSnapshotRowAndTintsOnlyTheRowsWithHover) {
    std::unique_ptr<GlobalMenuView> menu(make<GlobalMenuView>());
    // isVisible is true only when the parents are shown too. Without this call the snapshot check
    // would fail, and the two hidden rows would pass for the wrong reason.
    menu->show();
    EXPECT_FALSE(menu->viewAddCalendar()->isVisible());
    EXPECT_FALSE(menu->viewCalendarEvent()->isVisible());
    EXPECT_TRUE(menu->buttonSnapshot()->isVisible());
    EXPECT_FALSE(menu->calendarEvent());

    auto textColor = [](QLabel* label) { return label->palette().color(QPalette::WindowText); };
    const QColor white = toQColor(Palette::overlayWhite()), dim = toQColor(Palette::foreground2());
    const QColor eventBefore = textColor(menu->labelCalendarEvent());
    const QImage iconBefore = menu->imageViewCalendarEvent()->pixmap().toImage();
    // The handlers are called directly because this row is hidden. Its text and icon are compared
    // with what they were before, not with fixed colours.
    menu->mouseEnteredButton(menu->buttonCalendarEvent());
    menu->mouseExitedButton(menu->buttonCalendarEvent());
    EXPECT_EQ(textColor(menu->labelCalendarEvent()), eventBefore);
    EXPECT_EQ(menu->imageViewCalendarEvent()->pixmap().toImage(), iconBefore);

    // The icon is tinted from what it shows now, however often.
    auto iconHas = [&](const QColor& color) {
        // Looks for the most opaque pixel, since soft edges carry little alpha and their colour is
        // inexact. A difference of 3 per channel is allowed for rounding: for white, 252 to 255
        // pass. An empty icon leaves the alpha at 0, fails the test against 128 and counts as not
        // tinted.
        const QImage icon = menu->imageViewSnapshot()->pixmap().toImage();
        QColor strongest(0, 0, 0, 0);
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y).alpha() > strongest.alpha()) strongest = icon.pixelColor(x, y);
        return strongest.alpha() > 128 && std::abs(strongest.red() - color.red()) <= 3 &&
               std::abs(strongest.green() - color.green()) <= 3 && std::abs(strongest.blue() - color.blue()) <= 3;
    };
    // Three rounds, so that a small loss carried from one tint into the next would add up and
    // show.
    for (int i = 0; i < 3; ++i) {
        enter(menu->buttonSnapshot());
        EXPECT_EQ(textColor(menu->labelSnapshot()), white);
        EXPECT_TRUE(iconHas(white));
        leave(menu->buttonSnapshot());
        EXPECT_EQ(textColor(menu->labelSnapshot()), dim);
        EXPECT_TRUE(iconHas(dim));
    }

    menu->buttonSnapshot()->click();  // no delegate: nothing happens
    auto clicks = std::make_shared<Clicks>();
    menu->setDelegate(clicks);
    // The calendar rows are not on screen, yet clicks on their buttons must still reach the
    // delegate.
    for (CustomButton* button : {menu->buttonAddCalendar(), menu->buttonCalendarEvent(), menu->buttonSnapshot()})
        button->click();
    EXPECT_EQ(clicks->log, (std::vector<std::string>{"add calendar", "event", "snapshot"}));
}

}  // namespace
}  // namespace sorven
