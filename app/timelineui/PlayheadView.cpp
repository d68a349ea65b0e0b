/*
 * Paints the two markers that lie over the clip strip. In PlayheadView the look is the one piece
 * of state: setLook stores it, passes its title to assistive technology and asks for a repaint,
 * and title(), bodyColor() and paintEvent() all derive from it. The drag handle is a child widget
 * over the head alone, and its signals are left for the owner to connect. SkimmingView keeps no
 * state and draws itself from its current size.
 */
#include "app/timelineui/PlayheadView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::timelineui {

PlayheadView::PlayheadView(QWidget* parent) : QWidget(parent) {
    setObjectName("viewPlayhead");
    setAccessibleName(QStringLiteral("Playhead"));
    setFixedWidth(playheadWidth);
    viewTrackable_ = new TrackableView(this);
    viewTrackable_->setObjectName("viewTrackable");
    viewTrackable_->setupView();
    // Two pixels taller than the head, because the plain marker's point reaches y = 18 while
    // headHeight is 16.
    viewTrackable_->setGeometry(0, 0, playheadWidth, headHeight + 2);
    viewTrackable_->setCursor(Qt::SizeHorCursor);
    showPlainLook();
}

QString PlayheadView::title() const {
    switch (look_) {
        case Look::live: return QStringLiteral("LIVE");
        case Look::recording: return QStringLiteral("REC");
        case Look::plain: break;
    }
    return {};
}

Color PlayheadView::bodyColor() const { return look_ == Look::recording ? Palette::brand1() : Palette::overlayWhite(); }

void PlayheadView::setLook(Look look) {
    look_ = look;
    // What the head reads, for whoever cannot see it.
    setAccessibleDescription(title());
    update();
}

void PlayheadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = width() / 2.0;
    // At the fixed width of 40 the centre is 20, so the body covers x 19 to 21 and starts right
    // below the head.
    painter.fillRect(QRectF(centre - 1, headHeight, 2, height() - headHeight), toQColor(bodyColor()));
    if (look_ == Look::plain) {
        // Five sides: a square top whose lower half narrows to a point.
        const double w = 12, h = 14, left = centre - w / 2, top = headHeight - h + 2;
        // With the centre at 20 the corners are at x 14 and 26, the top is at y 4, the sides turn
        // in at y 11 and the point is at y 18, overlapping the body by two pixels so that no gap
        // shows.
        QPainterPath marker;
        marker.moveTo(left, top);
        marker.lineTo(left + w, top);
        marker.lineTo(left + w, top + h / 2);
        marker.lineTo(centre, top + h);
        marker.lineTo(left, top + h / 2);
        marker.closeSubpath();
        painter.fillPath(marker, toQColor(Palette::overlayWhite()));
        return;
    }
    const bool live = look_ == Look::live;
    const QRectF head(0, 0, width(), headHeight);
    QPainterPath box;
    box.addRoundedRect(head, style::timeline.playheadCornerRadius, style::timeline.playheadCornerRadius);
    painter.fillPath(box, toQColor(live ? Palette::overlayWhite() : Palette::brand1()));
    const QColor text = toQColor(live ? Palette::background1() : Palette::overlayWhite());
    // The icon: a ring for live, a dot for recording.
    painter.setPen(QPen(text, 1.5));
    // The pen stays on for both, so ring and dot have the same outer radius of 3.75.
    painter.setBrush(live ? Qt::NoBrush : QBrush(text));
    painter.drawEllipse(QPointF(8, headHeight / 2.0), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(style::timeline.playheadPixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(text);
    // Starts at 14 to clear the icon, which ends at 11.75, and stops one pixel short of the right
    // edge.
    painter.drawText(QRectF(14, 0, width() - 15, headHeight), Qt::AlignVCenter | Qt::AlignLeft, title());
}

SkimmingView::SkimmingView(QWidget* parent) : QWidget(parent) {
    setObjectName("viewSkimming");
    setFixedWidth(markerWidth);
    // The marker follows the pointer, so without this it would take the moves and clicks meant for
    // the strip beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SkimmingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = toQColor(Palette::overlayWhite());
    const double w = width();
    QPainterPath head;
    head.moveTo(0, topInset);
    head.lineTo(w, topInset);
    // At a width of 12 the triangle runs from y 6 down to its point at y 15.6, and the body starts
    // at its top edge, so the two join.
    head.lineTo(w / 2, topInset + w * 0.8);
    head.closeSubpath();
    painter.fillPath(head, colour);
    painter.fillRect(QRectF(w / 2 - 0.5, topInset, 1, height() - topInset), colour);
}

}  // namespace sorven::timelineui
