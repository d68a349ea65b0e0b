// The framing guide over the live canvas: lines dividing the picture (the
// aspect-fit rectangle of the picture's size in the view, where the canvas
// letterboxes it; the whole view while no size is set) into thirds (foreground1 at alpha 0.5, s x 0.5 points wide) and
// a dotted inner frame inset a twelfth of the height on every side (foreground1 at alpha 0.3, dots s points across
// every 4 points), where s is the scale of the device painted on. It lets the pointer through.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <optional>

#include "kit/core/Size.h"

class QPainter;

namespace sorven {

class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    // The size of the picture the view lies over; the guide covers where
    // it shows, aspect-fit, rather than the bars beside it.
    void setPictureSize(std::optional<Size<double>> size);

    // The guide over `picture`, at `scale` device pixels a point.
    static void paintGrid(QPainter& painter, QRectF picture, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Size<double>> pictureSize_;
};

}  // namespace sorven
