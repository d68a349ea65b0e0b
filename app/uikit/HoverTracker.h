// The pointer-over flag of a control that changes its look while hovered:
// set when the pointer enters the widget (or any child), cleared when it
// leaves, and cleared when the widget is hidden, so that each showing starts
// unhovered. `changed` runs on every change of the flag. A member of the
// control it watches: being destroyed before the widget part of the control,
// it stops watching before the widget's own destruction sends its last
// events. GUI thread only.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

namespace sorven {

class HoverTracker : public QObject {
public:
    explicit HoverTracker(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

    void watch(QWidget& widget) { widget.installEventFilter(this); }

    bool isHovering() const { return hovering_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter: set(true); break;
            case QEvent::Leave:
            case QEvent::Hide: set(false); break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void set(bool hovering) {
        if (hovering_ == hovering) return;
        hovering_ = hovering;
        if (changed_) changed_(hovering);
    }

    std::function<void(bool)> changed_;
    bool hovering_ = false;
};

}  // namespace sorven
