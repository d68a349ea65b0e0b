/*
 * Paints a linear gradient in a child widget beneath its siblings. addGradient empties the view's
 * slot, then makes a layer owned by the view and lowers it; removeGradient finds it by that
 * position alone, so lowering another child widget beneath it takes it out of the slot.
 */
#include "app/uikit/GradientLayer.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/uikit/QtConversions.h"

namespace sorven {

GradientLayer::GradientLayer(std::vector<Color> colors, std::vector<double> locations, QPointF start, QPointF end,
                             QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), locations_(std::move(locations)), start_(start), end_(end) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

GradientLayer* GradientLayer::backmost(QWidget* view) {
    // Stacking order is the order of the children list, backmost first.
    for (QObject* child : view->children())
        if (child->isWidgetType()) return qobject_cast<GradientLayer*>(child);
    return nullptr;
}

void GradientLayer::paintEvent(QPaintEvent*) {
    const QRectF area(rect());
    QLinearGradient gradient(area.left() + start_.x() * area.width(), area.top() + start_.y() * area.height(),
                             area.left() + end_.x() * area.width(), area.top() + end_.y() * area.height());
    const std::size_t count = colors_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A colour without a location takes its even share: three colours with the single location
        // 0.2 land at 0.2, 0.5 and 1. A lone colour goes to 0, which avoids dividing by zero.
        const double at = i < locations_.size() ? locations_[i] : (count > 1 ? double(i) / double(count - 1) : 0);
        gradient.setColorAt(std::clamp(at, 0.0, 1.0), toQColor(colors_[i]));
    }
    QPainter(this).fillRect(area, gradient);
}

void addGradient(QWidget* view, const std::vector<Color>& colors, const std::vector<double>& locations,
                 std::optional<QRectF> frame, QPointF start, QPointF end) {
    removeGradient(view);
    auto* layer = new GradientLayer(colors, locations, start, end, view);
    layer->setGeometry(frame.value_or(QRectF(view->rect())).toAlignedRect());
    layer->lower();
    // A child added to a view already on screen stays hidden until shown.
    layer->show();
}

void removeGradient(QWidget* view) { delete GradientLayer::backmost(view); }

}  // namespace sorven
