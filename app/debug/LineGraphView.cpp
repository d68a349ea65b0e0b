/*
 * Paints several number series as coloured lines with labels around them. paintEvent fills the
 * ground, draws the frame, then the series in a flipped coordinate system, and last the texts in
 * Qt's normal one. points does the scaling and colorAt picks the colour for both a line and its
 * legend mark, so label i belongs to series i.
 */
#include "app/debug/LineGraphView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "kit/core/Color.h"

namespace sorven::debugwindow {

LineGraphView::LineGraphView(QWidget* parent)
    : QWidget(parent), colors_{toQColor(Palette::brand1()), toQColor(Palette::brand1()),
                               toQColor(Palette::brand3()), QColor(Qt::red),
                               QColor(Qt::green),           QColor(Qt::blue)} {}

// points divides by maxHeight_, so it has to stay finite and above 0.
bool LineGraphView::setMaxHeight(double maxHeight) {
    if (!std::isfinite(maxHeight) || maxHeight <= 0) return false;
    maxHeight_ = maxHeight;
    return true;
}

// With the six default colours, index 7 gives colour 1. The empty check also avoids a remainder by
// zero.
QColor LineGraphView::colorAt(std::size_t index) const {
    return colors_.empty() ? QColor(Qt::white) : colors_[index % colors_.size()];
}

// Three values in a width of 300 lie at x = 0, 100 and 200, so the line ends one step short of the
// right edge. With maxHeight 0.1 and height 80, the value 0.05 lies at y = 40.
std::vector<QPointF> LineGraphView::points(const std::vector<double>& series, double width, double height) const {
    std::vector<QPointF> points;
    points.reserve(series.size());
    const double n = static_cast<double>(series.size());
    for (std::size_t j = 0; j < series.size(); ++j) {
        // A value that is not a number has no height; one far off the range
        // is held a view's height past the edge, which the clip cuts anyway.
        const double value = std::isfinite(series[j]) ? series[j] : 0;
        const double y = std::clamp(value / maxHeight_ * height, -height, 2 * height);
        points.emplace_back(width / n * static_cast<double>(j), y);
    }
    return points;
}

QString LineGraphView::maxLabelText() const {
    // Rounded down to whole milliseconds: a range of 0.0125 reads "12ms".
    return QString::number(static_cast<long long>(std::floor(maxHeight_ * 1000))) + "ms";
}

void LineGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double w = width();
    const double h = height();
    // White lines and texts need the dark ground they were made for,
    // whatever the window's style.
    painter.fillRect(rect(), toQColor(Palette::background1()));
    painter.setPen(QPen(Qt::white, 1));
    // The half-pixel inset keeps the whole width of the 1-pixel pen inside the view.
    painter.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));

    // The flip must be undone before the labels are drawn, or their text would come out mirrored.
    painter.save();
    // The graph's y grows upwards; Qt's downwards.
    painter.translate(0, h);
    // In a view 100 high, graph y = 10 now lands on Qt's y = 90.
    painter.scale(1, -1);
    for (std::size_t i = 0; i < dataSource_.size(); ++i) {
        const auto& series = dataSource_[i];
        // A skipped series still uses up its index, so the others keep their colours.
        if (series.empty()) continue;
        // The first point has x = 0, so each line starts with a vertical stroke from the bottom
        // edge to its first value.
        QPainterPath path(QPointF(0, 0));
        for (const QPointF& point : points(series, w, h)) path.lineTo(point);
        painter.setPen(QPen(colorAt(i), 1));
        painter.drawPath(path);
    }
    painter.restore();

    drawAxisLabels(painter);
    drawLegend(painter);
}

namespace {

// Draws `text` with its bottom-left corner at (x, y) of the graph's
// upward-growing coordinates.
void drawAt(QPainter& painter, const QString& text, double x, double y, const QColor& color) {
    const QFontMetricsF metrics(painter.font());
    painter.setPen(color);
    // drawText takes the baseline, so the descent is left free below it: height 100, y = 0 and
    // descent 4 put the baseline at 96.
    painter.drawText(QPointF(x, painter.device()->height() - y - metrics.descent()), text);
}

}  // namespace

void LineGraphView::drawAxisLabels(QPainter& painter) {
    const QFontMetricsF metrics(painter.font());
    const double w = width();
    const double h = height();
    const QString zero = "0ms";
    drawAt(painter, zero, w - std::ceil(metrics.horizontalAdvance(zero)), 0, Qt::white);
    const QString top = maxLabelText();
    // Widths and heights are rounded up so the text stays within the right and top edges.
    drawAt(painter, top, w - std::ceil(metrics.horizontalAdvance(top)), h - std::ceil(metrics.height()), Qt::white);
    if (title_)
        drawAt(painter, *title_, w / 2 - metrics.horizontalAdvance(*title_) / 2, h - std::ceil(metrics.height()),
               Qt::white);
}

void LineGraphView::drawLegend(QPainter& painter) {
    const QFontMetricsF metrics(painter.font());
    const QString mark = QStringLiteral(" \u2299");
    double x = padding;
    for (int i = 0; i < labels_.size(); ++i) {
        drawAt(painter, labels_[i], x, 0, Qt::white);
        const double labelWidth = metrics.horizontalAdvance(labels_[i]);
        drawAt(painter, mark, x + labelWidth, 0, colorAt(static_cast<std::size_t>(i)));
        // With a label 30 wide and a mark 12 wide, the first label starts at 8, its mark at 38 and
        // the next label at 58.
        x += labelWidth + metrics.horizontalAdvance(mark) + padding;
    }
}

}  // namespace sorven::debugwindow
