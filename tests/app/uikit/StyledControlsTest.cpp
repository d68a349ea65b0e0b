// The styled controls as drawn: pressed and hovered buttons, the slider's
// fill, an image filled or fitted. Widgets run offscreen and are read back
// from their own rendering.
#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomImageView.h"
#include "app/uikit/CustomSlider.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"

namespace sorven {
namespace {

QColor pixelAt(QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point); }

void expectColorNear(const QColor& actual, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

TEST(CustomButton, PressedIsTwentyPercentDarkerUnlessHighlightIsOff) {
    std::unique_ptr<CustomButton> button(make<CustomButton>());
    button->resize(120, 32);
    button->setBackgroundColor(Color(200, 100, 50, 1.0));
    const QPoint edge(3, 16);  // clear of the title
    expectColorNear(pixelAt(*button, edge), QColor(200, 100, 50));

    button->setDown(true);
    expectColorNear(pixelAt(*button, edge), QColor(160, 80, 40));

    button->setShouldHighlightOnClick(false);
    expectColorNear(pixelAt(*button, edge), QColor(200, 100, 50));
}

TEST(CustomButton, HoverColoursOnlyWithAMouseOverColourButAlwaysTellsListeners) {
    std::unique_ptr<CustomButton> button(make<CustomButton>());
    button->resize(120, 32);
    button->setBackgroundColor(Color(0x202020, 1));
    QSignalSpy entered(button.get(), &CustomButton::mouseEntered);
    QSignalSpy exited(button.get(), &CustomButton::mouseExited);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button.get(), &enter);
    EXPECT_EQ(button->currentBackground(), Color(0x202020, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button.get(), &leave);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(exited.count(), 1);

    button->setMouseOverColor(Color(0x00FF00, 1));
    QApplication::sendEvent(button.get(), &enter);
    EXPECT_EQ(button->currentBackground(), Color(0x00FF00, 1));
    expectColorNear(pixelAt(*button, {3, 16}), QColor(0, 255, 0));

    // Scrolling leaves the wheel to the enclosing view and ends the hover colour.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(button.get(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(button->currentBackground(), Color(0x202020, 1));
    EXPECT_EQ(exited.count(), 1);  // listeners hear of leaving only when the pointer leaves
}

TEST(CustomSlider, FillFollowsTheValueAndAnEmptyRangeShowsNone) {
    struct Case {
        int minimum, maximum, value;
        bool middleFilled;
    };
    const Case cases[] = {{0, 10, 10, true}, {0, 10, 0, false}, {0, 10, 3, false}, {0, 10, 7, true}, {5, 5, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << "..." << c.maximum << " at " << c.value);
        std::unique_ptr<CustomSlider> slider(make<CustomSlider>());
        slider->resize(208, 20);
        slider->setRange(c.minimum, c.maximum);
        slider->setValue(c.value);
        slider->setBarColor(Color(0xFF0000, 1));
        slider->setFillColor(Color(0x0000FF, 1));
        if (c.minimum == c.maximum) {
            EXPECT_EQ(slider->fraction(), 0);
        }
        // The middle of the bar, away from the knob at either end.
        const QPoint middle(slider->width() / 2, slider->height() / 2);
        expectColorNear(pixelAt(*slider, middle), c.middleFilled ? QColor(0, 0, 255) : QColor(255, 0, 0));
    }
}

TEST(CustomSlider, ColourSliderShowsTheGradientOverTheFill) {
    std::unique_ptr<CustomSlider> slider(make<CustomSlider>());
    slider->resize(208, 20);
    slider->setRange(0, 10);
    slider->setValue(10);
    slider->setFillColor(Color(0x0000FF, 1));
    slider->setColorSlider(true);
    // Dark at the left of the bar, light at the right, grey between: no blue.
    const QImage image = slider->grab().toImage();
    const QColor left = image.pixelColor(12, 10);
    const QColor middle = image.pixelColor(104, 10);
    EXPECT_LT(left.value(), 40);
    EXPECT_NEAR(middle.red(), middle.blue(), 3);
    EXPECT_NEAR(middle.red(), 128, 12);
}

TEST(CustomImageView, FillCropsTheSidesAndFitLeavesBars) {
    // Two squares side by side: red then blue.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) picture.setPixelColor(x, y, Qt::blue);
    std::unique_ptr<CustomImageView> view(make<CustomImageView>());
    view->resize(100, 100);
    view->setImage(picture);

    // Filled: the middle of the picture fills the view, top to bottom.
    QImage shot = view->grab().toImage();
    expectColorNear(shot.pixelColor(10, 2), Qt::red);
    expectColorNear(shot.pixelColor(90, 97), Qt::blue);

    view->setContentGravityFill(false);
    shot = view->grab().toImage();
    // Fitted: the whole picture in the middle band, nothing drawn above.
    expectColorNear(shot.pixelColor(10, 50), Qt::red);
    expectColorNear(shot.pixelColor(90, 50), Qt::blue);
    EXPECT_NE(shot.pixelColor(10, 5), QColor(Qt::red));
}

}  // namespace
}  // namespace sorven
