// The drag both draggable views share: a press notes where the pointer is
// in the window and where the moved view (the target) sits in its parent;
// each drag moves the target by how far the pointer has gone in the window,
// without limit (a layer may leave its canvas); a release ends the drag.
// Drag events outside a press move nothing.
//
// The target is the container when one is set and still alive, else the
// view itself. GUI thread only.
#pragma once

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace sorven {

class DragTracker {
public:
    explicit DragTracker(QWidget& view) : view_(view) {}

    QWidget* containerView() const { return container_.data(); }
    void setContainerView(QWidget* container) { container_ = container; }
    QWidget& target() const { return container_ ? *container_ : view_; }

    const std::optional<QPointF>& startPoint() const { return startPoint_; }
    const std::optional<QPoint>& frameOrigin() const { return frameOrigin_; }

    void press(const QMouseEvent& event) {
        startPoint_ = event.scenePosition();
        frameOrigin_ = target().pos();
    }
    void drag(const QMouseEvent& event) {
        if (!startPoint_ || !frameOrigin_) return;
        const QPointF delta = event.scenePosition() - *startPoint_;
        target().move(*frameOrigin_ + delta.toPoint());
    }
    void release() {
        startPoint_.reset();
        frameOrigin_.reset();
    }

private:
    QWidget& view_;
    QPointer<QWidget> container_;
    std::optional<QPointF> startPoint_;
    std::optional<QPoint> frameOrigin_;
};

}  // namespace sorven
