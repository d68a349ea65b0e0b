// A view that reports the pointer to whoever listens: entry, movement with
// no button held, exit, presses, drags after a press in the view, and
// releases; each signal is optional to connect, and a connection ends with
// its receiver. `mouseDownPoint` holds where the current press began (in
// the view's coordinates) from the press until its release, for a drag
// listener to read. Reports go out only while the view's window is the
// active one; when it turns active again, an entry or exit it missed
// meanwhile (a dialog in front that came and went) is reported then, so
// listeners keep to where the pointer is. Presses and drags stop here and
// reach no other view.
//
// GUI thread only. Made with make<TrackableView>() (MakeView.h).
#pragma once

#include <QPointF>
#include <optional>

#include "app/uikit/CustomView.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace sorven {

class TrackableView : public CustomView {
    Q_OBJECT
public:
    explicit TrackableView(QWidget* parent = nullptr);

    void setupView() override;

    std::optional<QPointF> mouseDownPoint() const { return mouseDownPoint_; }

signals:
    void mouseEnteredView(sorven::TrackableView* view, QEnterEvent* event);
    void mouseExitedView(sorven::TrackableView* view, QEvent* event);
    void mouseMovedView(sorven::TrackableView* view, QMouseEvent* event);
    void mouseDraggedView(sorven::TrackableView* view, QMouseEvent* event);
    void mouseUpView(sorven::TrackableView* view, QMouseEvent* event);
    void mouseDownView(sorven::TrackableView* view, QMouseEvent* event);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool reporting() const;
    void reportPointer(bool inside);

    std::optional<QPointF> mouseDownPoint_;
    // Where the pointer was last reported to be.
    bool reportedInside_ = false;
};

}  // namespace sorven
