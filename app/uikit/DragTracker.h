// The drag both draggable views share: a press notes where the pointer is
// in the window and where the moved view (the target) sits in its parent;
// each drag moves the target by how far the pointer has gone in the window,
// without limit (a layer may leave its canvas); a release ends the drag.
// Drag events outside a press move nothing. Every press, drag and release
// is then reported to the delegate, when it is still alive.
//
// The target is the container when one is set and still alive, else the
// view itself. GUI thread only.
#pragma once

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

namespace sorven {

template <class View, class Delegate>
class DragTracker {
public:
    explicit DragTracker(View& view) : view_(view) {}

    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
    QWidget* containerView() const { return container_.data(); }
    void setContainerView(QWidget* container) { container_ = container; }
    QWidget& target() const { return container_ ? *container_ : static_cast<QWidget&>(view_); }

    const std::optional<QPointF>& startPoint() const { return startPoint_; }
    const std::optional<QPoint>& frameOrigin() const { return frameOrigin_; }

    void press(QMouseEvent& event) {
        startPoint_ = event.scenePosition();
        frameOrigin_ = target().pos();
        if (auto delegate = delegate_.lock()) delegate->mouseDownView(view_, event);
    }
    void drag(QMouseEvent& event) {
        // Pointer moves with no button held are not drags.
        if (event.buttons() == Qt::NoButton) return;
        if (startPoint_ && frameOrigin_) {
            const QPointF delta = event.scenePosition() - *startPoint_;
            target().move(*frameOrigin_ + delta.toPoint());
        }
        if (auto delegate = delegate_.lock()) delegate->mouseDraggedView(view_, event);
    }
    // `beforeReport` runs after the drag has ended and before the delegate
    // hears of the release.
    template <class F>
    void release(QMouseEvent& event, F beforeReport) {
        startPoint_.reset();
        frameOrigin_.reset();
        beforeReport();
        if (auto delegate = delegate_.lock()) delegate->mouseUpView(view_, event);
    }
    void release(QMouseEvent& event) {
        release(event, [] {});
    }

private:
    View& view_;
    std::weak_ptr<Delegate> delegate_;
    QPointer<QWidget> container_;
    std::optional<QPointF> startPoint_;
    std::optional<QPoint> frameOrigin_;
};

}  // namespace sorven
