// A text layer the user moves with the mouse inside its parent, and edits
// after a double click. It moves its container (when set and alive) or
// itself by the pointer's travel in the window, tells its delegate of every
// press, drag and release, and shows the open hand. The field's own mouse
// handling never runs, so a single click neither edits nor selects. It
// starts read-only; a double click makes it editable and gives it the
// keyboard (with its whole text selected when its owner asks, so that the
// first key replaces a prompt rather than adding to it), and only its owner
// makes it read-only again.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QLineEdit>
#include <memory>

#include "app/uikit/DragTracker.h"
#include "app/uikit/DraggableTextFieldDelegate.h"

namespace sorven {

class DraggableTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit DraggableTextField(QWidget* parent = nullptr);

    virtual void setupView();

    std::weak_ptr<DraggableTextFieldDelegate> draggableDelegate() const { return drag_.delegate(); }
    void setDraggableDelegate(std::weak_ptr<DraggableTextFieldDelegate> delegate) {
        drag_.setDelegate(std::move(delegate));
    }
    QWidget* containerView() const { return drag_.containerView(); }
    void setContainerView(QWidget* container) { drag_.setContainerView(container); }
    const std::optional<QPointF>& startPoint() const { return drag_.startPoint(); }
    const std::optional<QPoint>& frameOrigin() const { return drag_.frameOrigin(); }
    void setSelectsAllWhenEditing(bool selects) { selectsAllWhenEditing_ = selects; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DragTracker<DraggableTextField, DraggableTextFieldDelegate> drag_;
    int clickCount_ = 0;
    bool selectsAllWhenEditing_ = false;
};

}  // namespace sorven
