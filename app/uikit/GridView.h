// The framing guide over the live canvas: lines dividing the picture into
// thirds (foreground1 at alpha 0.5, s x 0.5 points wide) and a dotted inner
// frame inset a twelfth of the height on every side (foreground1 at alpha
// 0.3, dots s points across every 4 points), where s is the scale of the
// device painted on. It lets the pointer through.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QPainter;

namespace sorven {

class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    // The guide for a `size` canvas, at `scale` device pixels a point.
    static void paintGrid(QPainter& painter, QSizeF size, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorven
