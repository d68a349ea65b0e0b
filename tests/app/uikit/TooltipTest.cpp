// Tooltips placed beside their anchors, one for the whole application, and
// the hintable button's hover, selected, disabled and dotted states.
#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/TooltipView.h"
#include "app/uikit/WidgetServices.h"

namespace sorven {
namespace {

// Fully opaque, so a pixel inside the bubble can be compared with it exactly.
const Color bubble(0xCC2288, 1);

// The anchor sits in a holder, not directly in the container, so a tooltip has to map its position
// through both: 100 + 150 = 250 across and 50 + 100 = 150 down. Using the anchor's own geometry
// unmapped would give (150, 100) and fail the position checks.
class TooltipTest : public testing::Test {
protected:
    void SetUp() override {
        container.resize(600, 400);
        holder = new QWidget(&container);
        holder->setGeometry(100, 50, 400, 300);
        anchor = new QWidget(holder);
        anchor->setGeometry(150, 100, 40, 30);  // (250, 150)-(290, 180) in the container
        container.show();
    }
    // The tooltip outlives a single test's interest in it, being shared by the application, so it
    // is taken down while the container still exists.
    void TearDown() override { WidgetServices::current().tooltips().hide(); }

    QWidget* shown() const { return WidgetServices::current().tooltips().tooltip(); }

    QWidget container;
    QWidget* holder = nullptr;
    QWidget* anchor = nullptr;
};

TEST_F(TooltipTest, EachPositionPlacesTheBubbleAtItsDistanceAndUnknownIsBottom) {
    struct Case {
        const char* position;
        // Which of the tooltip's edges meets which point of the anchor.
        std::function<void(QRect)> check;
    };
    const int d = 6;
    const Case cases[] = {
        {"top",
         [](QRect r) {
             // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the
             // edge: 150 - 6 = 144.
             EXPECT_EQ(r.bottom() + 1, 150 - d);
             // The anchor's middle is 250 + 40 / 2 = 270; one pixel of slack covers the rounding
             // of an integer centre.
             EXPECT_NEAR(r.center().x(), 270, 1);
         }},
        {"bottom",
         [](QRect r) {
             // The anchor ends at 150 + 30 = 180, which puts the tooltip's top at 186. The top row
             // needs no correction.
             EXPECT_EQ(r.top(), 180 + d);
             EXPECT_NEAR(r.center().x(), 270, 1);
         }},
        {"left",
         [](QRect r) {
             EXPECT_EQ(r.right() + 1, 250 - d);
             // Half of the anchor's height below its top: 150 + 15 = 165.
             EXPECT_NEAR(r.center().y(), 165, 1);
         }},
        {"right",
         [](QRect r) {
             EXPECT_EQ(r.left(), 290 + d);
             EXPECT_NEAR(r.center().y(), 165, 1);
         }},
        {"sideways",
         [](QRect r) {
             // The same expectations as for "bottom", which is what an unknown name falls back to.
             EXPECT_EQ(r.top(), 180 + d);
             EXPECT_NEAR(r.center().x(), 270, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        WidgetServices::current().tooltips().show("Floating mode", QString("Keep the window above the others"),
                                                  QString("Ctrl+B"), d, anchor, &container, c.position, bubble);
        ASSERT_NE(shown(), nullptr);
        QCoreApplication::processEvents();  // where it stays once its layout has settled
        EXPECT_EQ(shown()->parentWidget(), &container);
        EXPECT_FALSE(shown()->size().isEmpty());
        c.check(shown()->geometry());
    }
}

TEST_F(TooltipTest, TheTrianglePointsAtTheAnchor) {
    // The bubble's colour right at the tip side, none at the tip's corners.
    struct Case {
        const char* position;
        QPoint tip, corner;  // in the tooltip's own coordinates, relative to its size
    };
    for (const char* position : {"top", "bottom", "left", "right"}) {
        SCOPED_TRACE(position);
        WidgetServices::current().tooltips().show("Title", std::nullopt, std::nullopt, 0, anchor, &container, position,
                                                  bubble);
        QWidget* tip = shown();
        const QImage image = tip->grab().toImage();
        // Taken from the image and not from the widget, because a grab is in device pixels and is
        // larger than the widget on a scaled screen.
        const int w = image.width(), h = image.height();
        const std::string side = position;
        // The pixel next to the anchor in the middle of the near edge is the
        // triangle's tip; a corner of that edge is outside the triangle.
        QPoint tipPixel, cornerPixel;
        // A tooltip above its anchor points down, so its near edge is the lower one; each side is
        // likewise mirrored. The samples lie one pixel inside the edge, at h - 2 or 1.
        if (side == "top") tipPixel = {w / 2, h - 2}, cornerPixel = {1, h - 2};
        if (side == "bottom") tipPixel = {w / 2, 1}, cornerPixel = {1, 1};
        if (side == "left") tipPixel = {w - 2, h / 2}, cornerPixel = {w - 2, 1};
        if (side == "right") tipPixel = {1, h / 2}, cornerPixel = {1, 1};
        EXPECT_EQ(image.pixelColor(tipPixel).rgb(), toQColor(bubble).rgb());
        // Up to 39 of 255 lets a faint trace of colour pass at the corner, but not the bubble
        // itself.
        EXPECT_LT(image.pixelColor(cornerPixel).alpha(), 40);
    }
}

TEST_F(TooltipTest, OneTooltipAppWideAndNoneForAnchorsThatAreNotInAView) {
    auto* other = new QWidget(&container);
    WidgetServices::current().tooltips().show("A", std::nullopt, std::nullopt, 0, anchor, &container, "top", bubble);
    QPointer<QWidget> first = shown();
    // The second show names another container, yet the first tooltip must go. No events run before
    // the check, so it has to be deleted within the call and not later.
    WidgetServices::current().tooltips().show("B", std::nullopt, std::nullopt, 0, anchor, other, "top", bubble);
    EXPECT_TRUE(first.isNull());
    // The search is recursive and the other widget is a child of the container, so this counts the
    // tooltips in both.
    EXPECT_EQ(container.findChildren<TooltipView*>().size(), 1);

    QObject notAView;
    // A show that cannot place its tooltip still takes down the one before: B is gone although C
    // never appears.
    WidgetServices::current().tooltips().show("C", std::nullopt, std::nullopt, 0, &notAView, &container, "top", bubble);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_TRUE(container.findChildren<TooltipView*>().isEmpty());

    QWidget loose;
    // This anchor is a widget, but it is not inside the container, so it has no position there.
    WidgetServices::current().tooltips().show("D", std::nullopt, std::nullopt, 0, &loose, &container, "top", bubble);
    EXPECT_EQ(shown(), nullptr);

    // A container going away takes its tooltip along.
    auto* doomed = new QWidget(&container);
    WidgetServices::current().tooltips().show("E", std::nullopt, std::nullopt, 0, anchor, doomed, "top", bubble);
    // Qt deletes the tooltip as a child here, without the service being asked. What the service
    // remembers must turn null by itself, and the hide that follows has nothing to work on.
    delete doomed;
    EXPECT_EQ(shown(), nullptr);
    WidgetServices::current().tooltips().hide();
}

TEST_F(TooltipTest, LinesShowOnlyWhatIsGiven) {
    struct Case {
        std::optional<QString> description, shortcut;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {std::nullopt, QString("Ctrl+G")}, {QString("d"), QString("s")}};
    for (const Case& c : cases) {
        auto* view = make<TooltipView>();
        // The view is configured directly, without the tooltip service, so the test has to own the
        // widget that configure returns.
        std::unique_ptr<QWidget> owned(view->configure("Title", c.description, c.shortcut, bubble));
        EXPECT_EQ(view->labelTitle()->text(), "Title");
        EXPECT_EQ(!view->labelDescription()->isHidden(), c.description.has_value());
        EXPECT_EQ(!view->stackViewShortcut()->isHidden(), c.shortcut.has_value());
    }
}

// The button covers the same rectangle as the anchor, so the anchor's numbers hold for it as well.
// Hovering is imitated by sending events to the button's background, the part that is coloured and
// clicked, so the real pointer plays no role.
class HintableButtonTest : public TooltipTest {
protected:
    void SetUp() override {
        TooltipTest::SetUp();
        button = make<HintableButton>(holder);
        button->setGeometry(150, 100, 40, 30);
        button->setHintSuperview(&container);
        button->setTooltipPosition("bottom");
        button->setBackgroundColor(Color(0x202020, 1));
        button->setHighlightColor(Color(0x00AA00, 1));
        button->show();
    }
    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // sendEvent delivers before it returns, so a test can check the outcome on its next line.
        QApplication::sendEvent(button->buttonBackground(), &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button->buttonBackground(), &event);
    }
    Color background() const { return button->buttonBackground()->backgroundColor(); }

    HintableButton* button = nullptr;
};

TEST_F(HintableButtonTest, HoverShowsTheTooltipAndLeavingOrClickingHidesIt) {
    QSignalSpy clicks(button, &HintableButton::buttonClicked);
    enter();
    EXPECT_TRUE(button->isMousingOver());
    EXPECT_EQ(background(), Color(0x00AA00, 1));
    ASSERT_NE(shown(), nullptr);
    // Exactly the button's lower edge, 50 + 100 + 30: the button asks for its tooltip with no
    // distance.
    EXPECT_EQ(shown()->geometry().top(), 180);
    leave();
    EXPECT_EQ(background(), Color(0x202020, 1));
    EXPECT_EQ(shown(), nullptr);

    enter();
    QTest::mouseClick(button->buttonBackground(), Qt::LeftButton);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(clicks.count(), 1);
    // Clicking reports the click but does not select; the tests select through setSelected.
    EXPECT_FALSE(button->isSelected());

    button->setHintSuperview(nullptr);  // no container, no tooltip
    // The click hid the tooltip without the pointer leaving, so a leave comes first to make the
    // next enter a new hover.
    leave();
    enter();
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(HintableButtonTest, SelectionOverridesHoverUntilThePointerComesBack) {
    // The selected colour comes from the application's palette, not from the button's own
    // highlight colour, which is for hovering.
    const Color highlight = [] {
        const QColor c = QApplication::palette().color(QPalette::Highlight);
        return Color(c.redF(), c.greenF(), c.blueF(), c.alphaF());
    }();
    enter();
    button->setSelected(true);
    EXPECT_TRUE(button->isMousingOver());
    EXPECT_EQ(background(), highlight);
    button->setSelected(false);  // the pointer is still over it
    // Back to the plain colour and not to the hover colour, though the pointer never left; only
    // the next enter brings the hover colour back.
    EXPECT_EQ(background(), Color(0x202020, 1));
    leave();
    enter();
    EXPECT_EQ(background(), Color(0x00AA00, 1));

    // Selected while its tooltip shows: leaving keeps both.
    button->setSelected(true);
    leave();
    EXPECT_EQ(background(), highlight);
    EXPECT_NE(shown(), nullptr);
    enter();  // entering a selected button changes nothing
    // The leave cleared the flag even though the button was selected, and this enter did not set
    // it again.
    EXPECT_FALSE(button->isMousingOver());
    EXPECT_EQ(background(), highlight);
}

TEST_F(HintableButtonTest, DisabledDrawsAtAThirdOfItsAlphaAndStillExplainsItself) {
    container.setAttribute(Qt::WA_NoSystemBackground);
    container.setAttribute(Qt::WA_TranslucentBackground);
    button->setBackgroundColor(Color(0xFFFFFF, 1));
    auto render = [&] {
        QImage image(container.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Drawing only the children leaves out the container's background. With the image cleared
        // to transparent beforehand, the alpha found at a pixel is what the button put there.
        container.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Premultiplied storage scales colour by alpha, holding white at 0.3 as about 77. The
        // plain format gives 255 again, so faded white can be told from grey.
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // Inside the button, which spans (250, 150) to (290, 180) in the container.
    const QPoint inside(255, 160);
    const QColor enabled = render().pixelColor(inside);
    button->setEnabled(false);
    const QColor disabled = render().pixelColor(inside);
    EXPECT_EQ(enabled.alpha(), 255);
    // 0.3 * 255 is 76.5, so 75 to 78 pass.
    EXPECT_NEAR(disabled.alpha(), 0.3 * enabled.alpha(), 2);
    EXPECT_EQ(disabled.red(), 255);

    enter();
    EXPECT_NE(shown(), nullptr);
    button->setEnabled(true);
    EXPECT_EQ(render().pixelColor(inside).alpha(), 255);
}

TEST_F(HintableButtonTest, TheDotFollowsIsDotted) {
    EXPECT_TRUE(button->viewDot()->isHidden());
    button->setDotted(true);
    EXPECT_FALSE(button->viewDot()->isHidden());
    EXPECT_EQ(button->viewDot()->cornerRadius(), 1.5);
    button->setDotted(false);
    EXPECT_TRUE(button->viewDot()->isHidden());
}

}  // namespace
}  // namespace sorven
