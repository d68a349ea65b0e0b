/*
 * Stores the latest level and paints the bars that AudioMeterGeometry works out from the widget's
 * size and that level.
 */
#include "app/streamui/AudioMeterView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "kit/core/Color.h"

namespace sorven::streamui {

AudioMeterView::AudioMeterView(QWidget* parent) : QWidget(parent) {}

void AudioMeterView::setupView() {
    setObjectName("audioMeterView");
    setAttribute(Qt::WA_TranslucentBackground);
}

void AudioMeterView::setCurrentDB(float db) {
    currentDB_ = db;
    // Only schedules a paint, so several levels arriving before it cost one redraw.
    update();
}

void AudioMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Follows the present width, so rounding scales when the widget is resized.
    const double radius = AudioMeterGeometry::cornerRadius(width());
    QPainterPath path;
    for (const Rect& bar : AudioMeterGeometry::bars(width(), height(), currentDB_))
        path.addRoundedRect(toQRect(bar), radius, radius);
    painter.fillPath(path, toQColor(Palette::brand3()));
}

}  // namespace sorven::streamui
