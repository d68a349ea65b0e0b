// Dragging image and text layers: the moved frame follows the pointer's
// travel in the window, the container moves instead of the view when there
// is one, every event reaches the delegate, and a double click (only) makes
// a text field editable. Events are sent straight to the views, with their
// window positions given, as the window system would deliver them.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>

#include "app/uikit/DraggableImageView.h"
#include "app/uikit/DraggableTextField.h"
#include "app/uikit/MakeView.h"

namespace sorven {
namespace {

void send(QWidget& view, QEvent::Type type, QPoint windowPoint, Qt::MouseButtons held = Qt::LeftButton) {
    const QPointF local = view.mapFrom(view.window(), QPointF(windowPoint));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, QPointF(windowPoint), QPointF(windowPoint), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

void press(QWidget& view, QPoint at) { send(view, QEvent::MouseButtonPress, at); }
void drag(QWidget& view, QPoint to) { send(view, QEvent::MouseMove, to); }
void release(QWidget& view, QPoint at) { send(view, QEvent::MouseButtonRelease, at, Qt::NoButton); }

struct Recorder {
    std::vector<std::string> events;
};

class ImageDelegate : public DraggableImageViewDelegate, public Recorder {
public:
    void mouseDownView(DraggableImageView&, QMouseEvent&) override { events.push_back("down"); }
    void mouseDraggedView(DraggableImageView& view, QMouseEvent&) override {
        events.push_back("dragged to " + std::to_string(view.pos().x()) + "," + std::to_string(view.pos().y()));
    }
    void mouseUpView(DraggableImageView&, QMouseEvent&) override { events.push_back("up"); }
};

// Implements releases only.
class TextDelegate : public DraggableTextFieldDelegate, public Recorder {
public:
    void mouseUpView(DraggableTextField& field, QMouseEvent&) override {
        events.push_back(field.isReadOnly() ? "up, read-only" : "up, editable");
    }
};

class DraggableViews : public testing::Test {
protected:
    void SetUp() override {
        window_.resize(400, 300);
        window_.show();
    }
    template <class View>
    View* place(QWidget& parent, QPoint origin) {
        auto* view = make<View>(&parent);
        view->setGeometry(QRect(origin, QSize(80, 40)));
        view->show();
        return view;
    }
    QWidget window_;
};

TEST_F(DraggableViews, TheTargetMovesByThePointersTravelInTheWindow) {
    struct Case {
        const char* name;
        QPoint origin, pressAt;
        std::vector<QPoint> drags;
        QPoint expected;
    };
    const Case cases[] = {
        {"a drag of (30, -10)", {10, 20}, {100, 100}, {{130, 90}}, {40, 10}},
        {"the last position counts, not the sum", {10, 20}, {100, 100}, {{110, 110}, {130, 90}}, {40, 10}},
        {"back to the start", {10, 20}, {100, 100}, {{300, 250}, {100, 100}}, {10, 20}},
        {"out of the parent, without limit", {0, 0}, {5, 5}, {{-200, 500}}, {-205, 495}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool text : {false, true}) {
            QWidget* view = text ? static_cast<QWidget*>(place<DraggableTextField>(window_, c.origin))
                                 : static_cast<QWidget*>(place<DraggableImageView>(window_, c.origin));
            press(*view, c.pressAt);
            for (QPoint to : c.drags) drag(*view, to);
            release(*view, c.drags.back());
            EXPECT_EQ(view->geometry(), QRect(c.expected, QSize(80, 40))) << (text ? "text field" : "image view");
            delete view;
        }
    }
}

TEST_F(DraggableViews, AContainerMovesInsteadOfTheViewWhileItLives) {
    auto* container = new QWidget(&window_);
    container->setGeometry(50, 60, 100, 60);
    auto* view = place<DraggableImageView>(*container, {4, 6});
    view->setContainerView(container);
    auto delegate = std::make_shared<ImageDelegate>();
    view->setDraggableDelegate(delegate);

    press(*view, {100, 100});
    EXPECT_EQ(view->startPoint(), QPointF(100, 100));
    EXPECT_EQ(view->frameOrigin(), QPoint(50, 60));
    drag(*view, {120, 130});
    release(*view, {120, 130});
    EXPECT_EQ(container->pos(), QPoint(70, 90));
    EXPECT_EQ(view->pos(), QPoint(4, 6));
    EXPECT_FALSE(view->startPoint());
    EXPECT_FALSE(view->frameOrigin());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"down", "dragged to 4,6", "up"}));

    // Without its container the view moves itself; without its delegate
    // nothing is reported and nothing fails.
    auto* field = place<DraggableTextField>(window_, {200, 200});
    auto* fieldContainer = new QWidget(&window_);
    field->setContainerView(fieldContainer);
    delete fieldContainer;
    delegate.reset();
    press(*view, {0, 0});
    release(*view, {0, 0});
    press(*field, {210, 210});
    drag(*field, {215, 220});
    release(*field, {215, 220});
    EXPECT_EQ(field->pos(), QPoint(205, 210));
}

TEST_F(DraggableViews, ADragWithoutAPressMovesNothingButIsReported) {
    auto* view = place<DraggableImageView>(window_, {10, 20});
    auto delegate = std::make_shared<ImageDelegate>();
    view->setDraggableDelegate(delegate);
    drag(*view, {300, 300});
    EXPECT_EQ(view->pos(), QPoint(10, 20));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"dragged to 10,20"}));
    // Pointer moves with no button held are not drags.
    send(*view, QEvent::MouseMove, {50, 50}, Qt::NoButton);
    EXPECT_EQ(delegate->events.size(), 1u);
}

TEST_F(DraggableViews, ADoubleClickOrATypedCharacterMakesATextFieldEditable) {
    auto* field = place<DraggableTextField>(window_, {10, 20});
    field->setText("Title");
    auto delegate = std::make_shared<TextDelegate>();
    field->setDraggableDelegate(delegate);
    EXPECT_EQ(field->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_TRUE(field->isReadOnly());

    // A single click neither edits nor selects (the field's own handling
    // does not run) and reaches the delegate only as a release.
    press(*field, {20, 30});
    release(*field, {20, 30});
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(field->hasSelectedText());

    // The second press of a double click arrives as a double-click event.
    press(*field, {20, 30});
    release(*field, {20, 30});
    send(*field, QEvent::MouseButtonDblClick, {20, 30});
    release(*field, {20, 30});
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"up, read-only", "up, read-only", "up, editable"}));
    EXPECT_EQ(field->pos(), QPoint(10, 20));

    // Read-only again, it leaves keys that type nothing to its parents; the
    // first character typed edits, at the end.
    field->setReadOnly(true);
    for (auto key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return}) QTest::keyClick(field, key);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->text(), "Title");
    QTest::keyClicks(field, "s!");
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->text(), "Titles!");
}

TEST(DraggableImageViewCursor, ShowsTheOpenHand) {
    std::unique_ptr<DraggableImageView> view(make<DraggableImageView>());
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
}

}  // namespace
}  // namespace sorven
