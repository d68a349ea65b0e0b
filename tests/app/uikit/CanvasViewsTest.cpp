// The grid as drawn at 2x, the sideways wheel, and the trackable views'
// reports (only while their window is active).
#include <gtest/gtest.h>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>

#include "app/uikit/GridView.h"
#include "app/uikit/InvertedScrollView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/TrackableCollectionView.h"
#include "app/uikit/TrackableView.h"

namespace sorven {
namespace {

// Checks the canvas widgets by what shows from outside: pixels for the grid, scroll bar values for
// the wheel, and signals for the tracking views. The grid tests render into a transparent image
// and sample alpha, so an undrawn pixel reads 0. The other tests send synthetic mouse and wheel
// events to widgets that have first been shown. Window activation is the state the tracking tests
// turn on: they wait until the intended window is active before sending events, because the
// expected reports depend on it.
TEST(GridView, ThirdsAndADottedFrameInsetATwelfthOfTheHeight) {
    // A 1600 x 900 canvas on a 2x screen, read in device pixels.
    GridView grid;
    grid.resize(1600, 900);
    QImage image(3200, 1800, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the 3200 x 1800 image spans 1600 x 900 points: the grid paints in points,
    // while pixelColor() reads device pixels.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from filling a background, so the gaps
    // between lines stay at alpha 0.
    grid.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage px = image.convertToFormat(QImage::Format_ARGB32);
    auto alphaAt = [&](int x, int y) { return px.pixelColor(x, y).alpha(); };

    // Thirds: 1 point (2 device pixels) wide, white at alpha 0.5, solid.
    for (int y : {40, 900, 1700}) {
        // The line is centred on 2 x 533.33 = 1066.67 and covers about 1065.67 to 1067.67, so
        // pixel 1066 lies wholly inside it. Alpha 0.5 x 255 rounds to 128.
        EXPECT_NEAR(alphaAt(1066, y), 128, 3);  // x = 533.33 points
        EXPECT_NEAR(alphaAt(2133, y), 128, 3);  // x = 1066.67 points
        EXPECT_EQ(alphaAt(1062, y), 0);
        EXPECT_EQ(alphaAt(1071, y), 0);
    }
    for (int x : {40, 1600, 3100}) {
        if (x == 1600) continue;
        // Centred on device row 600, this line fills rows 599 and 600, and the lower one fills
        // 1199 and 1200. Reading the upper row of one and the lower row of the other catches a
        // shift in either direction.
        EXPECT_NEAR(alphaAt(x, 599), 128, 3);   // y = 300 points
        EXPECT_NEAR(alphaAt(x, 1200), 128, 3);  // y = 600 points
        EXPECT_EQ(alphaAt(x, 596), 0);
    }
    EXPECT_EQ(px.pixelColor(1066, 40).red(), 255);

    // The frame: dots 2 points across every 4 points along x = 75 and
    // y = 75 points, at alpha 0.3; nothing between the dots.
    int dots = 0, gaps = 0;
    // In device pixels a dot is 4 across and repeats every 8, so these 200 rows hold 25 periods.
    // Full ink is 0.3 x 255 = 76.5: 70 or more counts as dot, and the ceiling of 80 catches dots
    // painted over each other. Softened edges count as neither, hence the loose limits below. The
    // range avoids the frame's corner at 150 and the third at 600.
    for (int y = 300; y < 500; ++y) {
        const int a = alphaAt(150, y);
        if (a >= 70) ++dots;
        if (a == 0) ++gaps;
        EXPECT_LE(a, 80);
    }
    EXPECT_GT(dots, 20);
    EXPECT_GT(gaps, 60);
    EXPECT_GT(alphaAt(150, 150), 60);    // a dot on the top-left corner
    EXPECT_GT(alphaAt(3050, 1650), 60);  // and on the bottom-right one (1525, 825)
    EXPECT_EQ(alphaAt(140, 400), 0);
    EXPECT_EQ(alphaAt(160, 400), 0);
    int topDots = 0;
    for (int x = 300; x < 500; ++x) topDots += alphaAt(x, 150) >= 70;
    EXPECT_GT(topDots, 20);
}

TEST(GridView, ItDividesTheLetterboxedPictureNotTheCanvas) {
    // A 16:9 picture in a wider canvas (bars beside it) and in a taller one
    // (bars above and below), read at 1x.
    struct Case {
        QSize canvas;
        QRectF picture;
    };
    // The first picture is limited by height: 472 x 16 / 9 = 839.11 wide, leaving (1024 - 839.11)
    // / 2 = 92.44 on each side. The second is limited by width: 800 x 9 / 16 = 450 high, leaving
    // 75 above and below.
    const Case cases[] = {{{1024, 472}, {92.44, 0, 839.11, 472}}, {{800, 600}, {0, 75, 800, 450}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvas.width());
        GridView grid;
        grid.setPictureSize(Size<double>{1920, 1080});
        grid.resize(c.canvas);
        QImage image(c.canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        grid.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage px = image.convertToFormat(QImage::Format_ARGB32);
        auto alphaAt = [&](double x, double y) { return px.pixelColor(int(x), int(y)).alpha(); };
        // The most ink within a pixel of the point, across a line of either direction.
        auto inkNear = [&](double x, double y) {
            // At 1x a thin line may straddle two pixels and split its ink, so the strongest pixel
            // of a 3 x 3 block is taken instead of one exact position.
            int most = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) most = std::max(most, alphaAt(x + dx, y + dy));
            return most;
        };
        const QRectF& p = c.picture;
        const double middleX = p.center().x() + 7, middleY = p.center().y() + 7;  // off the other lines
        for (int i = 1; i <= 2; ++i) {
            const double x = p.left() + i * p.width() / 3, y = p.top() + i * p.height() / 3;
            EXPECT_GT(inkNear(x, middleY), 20) << "no line at the picture's third x = " << x;
            EXPECT_GT(inkNear(middleX, y), 20) << "no line at the picture's third y = " << y;
            // Where the canvas's thirds lie, away from the picture's.
            const double canvasX = i * c.canvas.width() / 3.0, canvasY = i * c.canvas.height() / 3.0;
            // Along the axis without bars the two sets of thirds coincide, and the check is
            // skipped. In the first case x is 372.15 against 341.33, so it is checked, while y is
            // 157.33 for both.
            if (std::abs(canvasX - x) > 3) EXPECT_EQ(inkNear(canvasX, middleY), 0) << canvasX;
            if (std::abs(canvasY - y) > 3) EXPECT_EQ(inkNear(middleX, canvasY), 0) << canvasY;
        }
        // Nothing over the bars; the dotted frame is inset a twelfth of the
        // picture's height from its corner.
        EXPECT_EQ(alphaAt(p.left() / 2, middleY), 0);
        EXPECT_EQ(alphaAt(middleX, p.top() / 2), 0);
        const double inset = p.height() / 12;
        EXPECT_GT(inkNear(p.left() + inset, p.top() + inset), 30);
    }
}

TEST(InvertedScrollView, APlainWheelScrollsSidewaysAndATrackpadAsItCame) {
    InvertedScrollView view;
    view.resize(200, 100);
    auto* strip = new QWidget;
    strip->resize(2000, 1000);
    view.setWidget(strip);
    view.show();
    // The scroll bars need their ranges from the layout before a wheel event can move them; the
    // strip exceeds the view in both directions, so either bar could move.
    QCoreApplication::processEvents();
    auto wheel = [&](QPoint pixel, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // An angle of -120 is one notch towards the user. With no pixel delta and no scroll phase, the
    // vertical turn must move the horizontal bar.
    wheel({}, {0, -120}, Qt::NoScrollPhase);  // turned down
    EXPECT_GT(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);

    view.horizontalScrollBar()->setValue(0);
    // The angle is the same as before; only the pixel delta and the phase mark this as a trackpad,
    // and the vertical direction must now be kept.
    wheel({0, -30}, {0, -120}, Qt::ScrollUpdate);  // a trackpad's precise scroll
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
}

class TrackableViewTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        view = make<TrackableView>(&window);
        view->setGeometry(50, 50, 100, 100);
        window.show();
        window.activateWindow();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against
        // a window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
    TrackableView* view = nullptr;
};

TEST_F(TrackableViewTest, ReportsOnlyTheConnectedEventsAndTheDownPointWhileHeld) {
    std::vector<std::pair<QPointF, std::optional<QPointF>>> drags;
    // As the connection's context, the listener cuts it when destroyed. It is declared after drags
    // and so goes first, while the view lives on in the fixture.
    QObject listener;
    QObject::connect(view, &TrackableView::mouseDraggedView, &listener,
                     [&](TrackableView* v, QMouseEvent* e) { drags.emplace_back(e->position(), v->mouseDownPoint()); });
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 20));
    // The move is built by hand so that it carries the left button as held, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), view->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(30, 40));
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].first, QPointF(30, 40));
    EXPECT_EQ(drags[0].second, QPointF(10, 20));
    EXPECT_FALSE(view->mouseDownPoint().has_value());
}

TEST_F(TrackableViewTest, EachEventHasItsReportAndAnInactiveWindowNone) {
    QSignalSpy entered(view, &TrackableView::mouseEnteredView), exited(view, &TrackableView::mouseExitedView),
        moved(view, &TrackableView::mouseMovedView), down(view, &TrackableView::mouseDownView),
        up(view, &TrackableView::mouseUpView), dragged(view, &TrackableView::mouseDraggedView);
    auto all = [&] {
        return std::vector<qsizetype>{entered.count(), exited.count(), moved.count(),
                                      down.count(),    up.count(),     dragged.count()};
    };
    auto play = [&] {
        QTest::mouseMove(view, QPoint(8, 8));  // enters, then moves
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(8, 8));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
    };
    play();
    // The order is that of all(): one of each, and no drag because the pointer does not move
    // between press and release.
    EXPECT_EQ(all(), (std::vector<qsizetype>{1, 1, 1, 1, 1, 0}));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    play();
    EXPECT_EQ(all(), (std::vector<qsizetype>{1, 1, 1, 1, 1, 0}));
    EXPECT_FALSE(view->mouseDownPoint().has_value());
}

TEST_F(TrackableViewTest, WhatItMissedWhileItsWindowWasInactiveIsReportedOnceItIsActive) {
    // A dialog in front took the activation; the pointer came in meanwhile.
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy entered(view, &TrackableView::mouseEnteredView), exited(view, &TrackableView::mouseExitedView);
    QTest::mouseMove(view, QPoint(8, 8));
    // Qt already counts the pointer as inside, so the zero below means the report was withheld,
    // not that the pointer never arrived.
    ASSERT_TRUE(view->underMouse());
    EXPECT_EQ(entered.count(), 0);

    dialog.hide();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // No mouse event was sent since the activation, so this report comes from the window becoming
    // active.
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(exited.count(), 0);

    // Reported once: activating again changes nothing.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(entered.count(), 1);
}

TEST(TrackableCollectionView, ReportsMovementAndExitButSelectsAsAListDoes) {
    QWidget window;
    auto* list = new TrackableCollectionView(&window);
    list->setGeometry(0, 0, 200, 100);
    QStandardItemModel model;
    for (const char* name : {"one", "two", "three"}) model.appendRow(new QStandardItem(name));
    list->setModel(&model);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy moved(list, &TrackableCollectionView::mouseMovedCollectionView);
    QSignalSpy exited(list, &TrackableCollectionView::mouseExitedCollectionView);
    // visualRect() is in viewport coordinates and needs the list laid out, so it is read after the
    // window is shown, and the events go to the viewport.
    const QRect second = list->visualRect(model.index(1, 0));
    QTest::mouseMove(list->viewport(), second.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(exited.count(), 1);
    EXPECT_EQ(list->currentIndex().row(), 1);
}

}  // namespace
}  // namespace sorven
