// The small controls of the library and form screens, offscreen: their
// sizes, what they draw (read back from their own rendering), how they
// react to the pointer and what they write back to their owner.
#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QLayout>
#include <QMenu>
#include <QTest>

#include "app/model/uikit/ColorBlend.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/BorderlessMenu.h"
#include "app/uikit/ButtonWithHint.h"
#include "app/uikit/Card.h"
#include "app/uikit/DateSizeLabel.h"
#include "app/uikit/DurationLabel.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/SorvenButtonStyle.h"
#include "app/uikit/SorvenSecureTextField.h"
#include "app/uikit/SorvenTextField.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Exercises small styled controls through their public accessors, synthetic input and their
// rendered pixels. The helpers carry most tests: hover() and unhover() deliver enter and leave
// events directly, renderClear() keeps undrawn areas transparent so that alpha can be measured,
// and this comparison allows a small error per colour channel without looking at alpha. The
// fixture sets up the test constants and parks the real cursor before a test builds its widgets.
// The field tests also follow values both ways between a control and variables owned by the test.
void expectColorNear(const QColor& actual, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

// sendEvent() delivers synchronously, so the widget has handled the enter event when this returns.
// The real cursor does not move, and the hover lasts until a leave event or the widget's own
// reset.
void hover(QWidget& widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &enter);
}

void unhover(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// The widget and its children drawn on a clear picture, so what it leaves
// undrawn stays transparent.
QImage renderClear(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class DeclarativeControls : public testing::Test {
protected:
    // Runs before each test's widgets are made, so they are built with the test constants in
    // place.
    void SetUp() override {
        test::configureConstantsForTests();
        // Away from where windows open, so that only the tests hover.
        QCursor::setPos(5000, 5000);
    }
};

TEST_F(DeclarativeControls, CardSizesAndHoverFill) {
    struct Case {
        CardSize size;
        QSize expected;
    };
    for (const Case& c :
         {Case{CardSize::small, {219, 76}}, Case{CardSize::medium, {138, 189}}, Case{CardSize::large, {219, 248}}}) {
        std::unique_ptr<Card> card(make<Card>(c.size, new QWidget()));
        // The card has no parent or layout to size it, so adjustSize() brings it to its preferred
        // size, which the test takes as the fixed size of its kind.
        card->adjustSize();
        EXPECT_EQ(card->size(), c.expected);
        // The content keeps its insets: 14 at the top, leading and trailing edges, 11 at the bottom.
        card->show();
        // The layout places the content once the card is shown and events are processed. For the
        // small card the content is 219 - 14 - 14 = 191 wide and 76 - 14 - 11 = 51 high.
        QApplication::processEvents();
        EXPECT_EQ(card->content()->geometry(), QRect(14, 14, c.expected.width() - 28, c.expected.height() - 25));
    }

    std::unique_ptr<Card> card(make<Card>(CardSize::small, new QWidget()));
    card->show();
    // x = 7 is the middle of the 14 wide leading inset and y = 38 is half of the height of 76, so
    // the pixel shows the card's fill alone.
    const QPoint inset(7, 38);  // beside the content, clear of the rounded corners
    expectColorNear(card->grab().toImage().pixelColor(inset), QColor(41, 41, 59));
    hover(*card);
    EXPECT_TRUE(card->isHovering());
    expectColorNear(card->grab().toImage().pixelColor(inset), QColor(58, 58, 83));
    unhover(*card);
    expectColorNear(card->grab().toImage().pixelColor(inset), QColor(41, 41, 59));

    // Shown again, a card starts without hover.
    hover(*card);
    card->hide();
    card->show();
    EXPECT_FALSE(card->isHovering());
}

TEST_F(DeclarativeControls, ButtonWithHintHoversWhenDisabledButIgnoresPresses) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        int presses = 0;
        std::unique_ptr<ButtonWithHint> button(make<ButtonWithHint>(
            [&] { ++presses; }, "Icon-Canvas-Camera", "Icon-Canvas-No-Camera", "Switch the camera", enabled));
        // isVisible() is false for any child of an unshown window, so the button must be shown
        // before the hint's visibility means anything.
        button->show();
        QApplication::processEvents();
        EXPECT_EQ(button->button()->size(), QSize(18, 18));
        EXPECT_FALSE(button->hintLabel()->isVisible());

        hover(*button);
        EXPECT_EQ(button->shownImageName(), "Icon-Canvas-No-Camera");
        EXPECT_TRUE(button->hintLabel()->isVisible());
        // The click goes to the inner button, while the hover was sent to the outer widget. That
        // lets a disabled button still show its hint and second picture but leave the count at 0.
        QTest::mouseClick(button->button(), Qt::LeftButton);
        EXPECT_EQ(presses, enabled ? 1 : 0);

        unhover(*button);
        EXPECT_EQ(button->shownImageName(), "Icon-Canvas-Camera");
        EXPECT_FALSE(button->hintLabel()->isVisible());
    }
}

TEST_F(DeclarativeControls, DisabledHintButtonIsDrawnAtHalfOpacity) {
    // Both calls use the same picture for the normal and hovered state and an empty hint, so the
    // enabled flag is the only difference between the two readings.
    auto iconAlpha = [](bool enabled) {
        std::unique_ptr<ButtonWithHint> button(
            make<ButtonWithHint>([] {}, "Icon-Canvas-Camera", "Icon-Canvas-Camera", "", enabled));
        button->show();
        QApplication::processEvents();
        // The picture is opaque at its centre.
        return renderClear(*button->button()).pixelColor(9, 9).alphaF();
    };
    EXPECT_NEAR(iconAlpha(true), 1.0, 0.01);
    EXPECT_NEAR(iconAlpha(false), 0.5, 0.02);
}

TEST_F(DeclarativeControls, LongCaptionsStayOnOneLine) {
    std::unique_ptr<ButtonWithHint> button(make<ButtonWithHint>([] {}, "Icon-Canvas-Camera", "Icon-Canvas-Camera",
                                                                "A hint far too long\nfor the place it has", true));
    button->resize(120, 18);
    button->show();
    // The hint appears only on hover, so this comes before the events are processed; the layout
    // then gives the label its place within the 120 points.
    hover(*button);
    QApplication::processEvents();
    const OneLineLabel& hint = *button->hintLabel();
    // The caption contains a line break, yet the label must be exactly one line of its font high.
    // The break is gone from text(), while the cut to the available width shows only in
    // shownText().
    EXPECT_EQ(hint.height(), hint.fontMetrics().height());
    EXPECT_FALSE(hint.text().contains('\n'));
    EXPECT_TRUE(hint.shownText().endsWith(QChar(0x2026))) << hint.shownText().toStdString();
    EXPECT_EQ(hint.font().pixelSize(), 10);

    std::unique_ptr<DateSizeLabel> caption(make<DateSizeLabel>("14 December 2026", "1.2 GB"));
    caption->resize(400, 20);
    caption->show();
    QApplication::processEvents();
    EXPECT_EQ(caption->separatorText()->text(), "|");
    // Leading alignment, 4 points apart.
    EXPECT_EQ(caption->dateText()->x(), 0);
    // QRect::right() is the last pixel inside, left + width - 1, so 1 is added to reach the true
    // edge before the gap of 4. A date 90 wide at x = 0 has right() = 89 and puts the separator at
    // 94.
    EXPECT_EQ(caption->separatorText()->x(), caption->dateText()->geometry().right() + 1 + 4);
    // Room to spare: nothing is cut.
    EXPECT_EQ(caption->dateText()->shownText(), "14 December 2026");
    EXPECT_EQ(caption->sizeText()->shownText(), "1.2 GB");
    // Too narrow for the three texts at full length, so they have to give way instead of running
    // past the widget's edge.
    caption->resize(60, 20);
    QApplication::processEvents();
    EXPECT_LE(caption->sizeText()->geometry().right(), 60);
}

TEST_F(DeclarativeControls, DurationBadgeSitsTenPointsFromLeadingAndBottomEdges) {
    std::unique_ptr<DurationLabel> label(make<DurationLabel>("01:23"));
    // The size is the badge plus its margins: 10 + 53 = 63 wide and 16 + 10 = 26 high. The margins
    // belong to the widget, which is why they are sampled for transparency below.
    EXPECT_EQ(label->size(), QSize(63, 26));
    EXPECT_EQ(label->badgeRect(), QRect(10, 0, 53, 16));
    const QImage image = renderClear(*label);
    EXPECT_EQ(image.pixelColor(5, 8).alpha(), 0);              // the leading margin
    EXPECT_EQ(image.pixelColor(30, 21).alpha(), 0);            // the bottom margin
    EXPECT_NEAR(image.pixelColor(12, 8).alphaF(), 0.6, 0.02);  // the plate, clear of the text
}

TEST_F(DeclarativeControls, BorderlessMenuEntriesAreTheirIndexes) {
    std::unique_ptr<BorderlessMenu> empty(make<BorderlessMenu>(std::vector<BorderlessMenu::Config>{}));
    EXPECT_EQ(empty->size(), QSize(18, 18));
    EXPECT_TRUE(empty->entries()->actions().isEmpty());
    // The ellipsis is drawn with or without entries.
    const QImage image = renderClear(*empty);
    int drawn = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) drawn += image.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(drawn, 0);

    std::vector<int> ran;
    // Two entries share a title on purpose: looking an action up by its title would run the wrong
    // one or the same one twice. The third holds an empty std::function, which would throw if it
    // were called.
    std::unique_ptr<BorderlessMenu> menu(make<BorderlessMenu>(std::vector<BorderlessMenu::Config>{
        {"Delete", [&] { ran.push_back(0); }}, {"Delete", [&] { ran.push_back(1); }}, {"Rename", nullptr}}));
    const auto actions = menu->entries()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Delete");
    EXPECT_EQ(actions[1]->text(), "Delete");
    // Triggered in reverse order, so the recorded 1, 0 shows that each action runs its own
    // callback and not merely that two ran. The menu need not be open for this.
    actions[1]->trigger();
    actions[0]->trigger();
    actions[2]->trigger();  // an entry without an action does nothing
    EXPECT_EQ(ran, (std::vector<int>{1, 0}));
}

TEST_F(DeclarativeControls, ButtonStyleFillsWithTheBaseColourDarkenedWhilePressed) {
    struct Case {
        bool primary;
        bool pressed;
        Color expected;
    };
    // The expected fills are computed from the palette with the same blend of 0.2 towards black,
    // so a change to a palette colour does not need a change here.
    const Case cases[] = {{true, false, Palette::brand1()},
                          {true, true, blendedWithBlack(Palette::brand1(), 0.2)},
                          {false, false, Palette::secondaryButtonBackground()},
                          {false, true, blendedWithBlack(Palette::secondaryButtonBackground(), 0.2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.primary ? "primary" : "secondary") << (c.pressed ? " pressed" : ""));
        QPushButton button("Save");
        SorvenButtonStyle::apply(&button, c.primary);
        EXPECT_EQ(button.size(), QSize(132, 32));
        EXPECT_EQ(button.sizeHint(), QSize(132, 32));
        EXPECT_EQ(button.font().pixelSize(), 13);
        // setDown() gives the pressed look without a mouse event, so no click is produced and the
        // button stays down while it is grabbed.
        button.setDown(c.pressed);
        const QImage image = button.grab().toImage();
        // x = 8 lies left of the area searched for the title below, and y = 16 is half of the
        // height, so this pixel shows only the fill.
        expectColorNear(image.pixelColor(8, 16), toQColor(c.expected));
        // The title is drawn in the label colour whatever the fill.
        bool titleSeen = false;
        // The match is exact because smoothed glyph edges mix with the fill; a single fully
        // covered pixel is enough, and both loops stop at the first one found.
        const QColor label = button.palette().color(QPalette::WindowText);
        for (int x = 22; x < 110 && !titleSeen; ++x)
            for (int y = 8; y < 24 && !titleSeen; ++y) titleSeen = image.pixelColor(x, y) == label;
        EXPECT_TRUE(titleSeen);
    }
}

TEST_F(DeclarativeControls, TextFieldWritesEditsToItsOwnerAndDrawsItsOutline) {
    std::string text = "first";
    // The binding refers to the local string, which is declared first and therefore outlives the
    // field.
    std::unique_ptr<SorvenTextField> field(make<SorvenTextField>("Stream key", Binding<std::string>::to(text)));
    field->resize(200, 32);
    field->show();
    EXPECT_EQ(field->text(), "first");
    EXPECT_EQ(field->placeholderText(), "Stream key");
    EXPECT_EQ(field->textMargins(), QMargins(12, 6, 12, 6));
    EXPECT_FALSE(field->hasFrame());

    // With the old text selected, typing replaces it; otherwise the keys would be added to what is
    // there.
    field->selectAll();
    QTest::keyClicks(field.get(), "rtmp");
    EXPECT_EQ(text, "rtmp");
    text = "changed by the owner";
    // Here the value flows the other way: the owner's string was changed directly, and refresh()
    // reads it into the field.
    field->refresh();
    EXPECT_EQ(field->text(), "changed by the owner");

    // The outline: white at half opacity on the edge, nothing just inside it.
    const QImage image = renderClear(*field);
    // x = 100 is the middle of the top edge, away from the corners, and the text margin of 6 keeps
    // glyphs out of rows 0 and 2.
    EXPECT_NEAR(image.pixelColor(100, 0).alphaF(), 0.5, 0.05);
    EXPECT_EQ(image.pixelColor(100, 0).red(), 255);
    EXPECT_EQ(image.pixelColor(100, 2).alpha(), 0);
}

TEST_F(DeclarativeControls, SecureFieldEyeShowsTheTextAndTellsTheOwner) {
    std::string password = "s3cret";
    bool secured = true;
    std::unique_ptr<SorvenSecureTextField> field(
        make<SorvenSecureTextField>("Password", Binding<std::string>::to(password), Binding<bool>::to(secured)));
    field->resize(220, 32);
    field->show();
    // The symbol describes the present state and the accessible name the action a click would
    // take, so a hidden text pairs "eye.slash" with "Show Text". One click must flip both,
    // together with the echo mode and the owner's flag.
    EXPECT_EQ(field->editor()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->symbolName(), "eye.slash");
    EXPECT_EQ(field->eyeButton()->accessibleName(), "Show Text");
    EXPECT_EQ(field->editor()->text(), "s3cret");
    EXPECT_EQ(field->layout()->contentsMargins(), QMargins(12, 6, 12, 6));

    QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
    EXPECT_FALSE(secured);
    EXPECT_EQ(field->editor()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->symbolName(), "eye");
    EXPECT_EQ(field->eyeButton()->accessibleName(), "Hide Text");

    // Typed while the text is revealed: the edit must still reach the owner, and it lands at the
    // end, so toggling has neither cleared the text nor moved the cursor.
    QTest::keyClicks(field->editor(), "!");
    EXPECT_EQ(password, "s3cret!");

    QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
    EXPECT_TRUE(secured);
    EXPECT_EQ(field->symbolName(), "eye.slash");
}

}  // namespace
}  // namespace sorven
