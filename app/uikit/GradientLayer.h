// A colour gradient behind a view's content: a child view painted with a
// linear gradient, kept backmost among the view's children and passing the
// pointer through. A view has one gradient slot: adding a gradient replaces
// the one in the slot, and only a gradient that is still the backmost child
// is taken for the slot's (one stacked higher by someone is left alone).
//
// GUI thread only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "kit/core/Color.h"

namespace sorven {

class GradientLayer : public QWidget {
    Q_OBJECT
public:
    // `locations` pair up with `colors` (0...1 along the line from `start`
    // to `end`, both in unit coordinates of the layer: (0, 0.5) to (1, 0.5)
    // runs left to right); missing locations spread the colours evenly.
    GradientLayer(std::vector<Color> colors, std::vector<double> locations, QPointF start, QPointF end,
                  QWidget* parent);

    static GradientLayer* backmost(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    QPointF start_, end_;
};

// `frame` in the view's coordinates, the view's rectangle when absent; the
// gradient keeps that frame when the view is resized later.
void addGradient(QWidget* view, const std::vector<Color>& colors, const std::vector<double>& locations,
                 std::optional<QRectF> frame, QPointF start, QPointF end);
void removeGradient(QWidget* view);

}  // namespace sorven
