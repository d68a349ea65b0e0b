// A scroll area in which a plain mouse wheel, which only turns vertically,
// scrolls sideways. Trackpads, horizontal wheels and other precise scrolling
// reach the scroll area unchanged.
//
// GUI thread only.
#pragma once

#include <QScrollArea>

namespace sorven {

class InvertedScrollView : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

    // A wheel turn from a mouse without its own horizontal movement.
    static bool isPlainWheel(const QWheelEvent& event);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace sorven
