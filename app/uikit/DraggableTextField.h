// A text layer the user moves with the mouse inside its parent, and edits
// after a double click, or by typing once a click gave it the keyboard. It
// moves its container (when set and alive) or itself by the pointer's
// travel in the window, tells its delegate of every press, drag and
// release, and shows the open hand. The field's own mouse handling never
// runs, so a single click neither edits nor selects. It starts read-only; a
// double click, or a key that types a character while it has the keyboard,
// makes it editable (with its whole text selected when its owner asks, so
// that the first key replaces a prompt rather than adding to it; that key
// then goes in), and only its owner makes it read-only again. Other keys
// of a read-only field (Delete, Return, shortcuts) go on to its parents.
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
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startEditing();

    DragTracker<DraggableTextField, DraggableTextFieldDelegate> drag_;
    int clickCount_ = 0;
    bool selectsAllWhenEditing_ = false;
};

}  // namespace sorven
