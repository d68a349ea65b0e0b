// An image layer the user moves with the mouse inside its parent. It moves
// its container (when set and alive) or itself by the pointer's travel in
// the window, tells its delegate of every press, drag and release, and shows
// the open hand. The image view's own mouse handling never runs, so a click
// starts no drag-and-drop of the picture.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <memory>

#include "app/uikit/CustomImageView.h"
#include "app/uikit/DragTracker.h"
#include "app/uikit/DraggableImageViewDelegate.h"

namespace sorven {

class DraggableImageView : public CustomImageView {
    Q_OBJECT
public:
    explicit DraggableImageView(QWidget* parent = nullptr);

    void setupView() override;

    std::weak_ptr<DraggableImageViewDelegate> draggableDelegate() const { return drag_.delegate(); }
    void setDraggableDelegate(std::weak_ptr<DraggableImageViewDelegate> delegate) {
        drag_.setDelegate(std::move(delegate));
    }
    QWidget* containerView() const { return drag_.containerView(); }
    void setContainerView(QWidget* container) { drag_.setContainerView(container); }
    const std::optional<QPointF>& startPoint() const { return drag_.startPoint(); }
    const std::optional<QPoint>& frameOrigin() const { return drag_.frameOrigin(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DragTracker<DraggableImageView, DraggableImageViewDelegate> drag_;
};

}  // namespace sorven
