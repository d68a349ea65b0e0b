/*
 * Paints a row of clip cells with their filmstrips and turns mouse events into signals carrying a
 * cell index or a strip position. reload stores the clips, relayout derives geometry_ and the
 * widget's size from them, and painting and hit testing both read that geometry. New filmstrip
 * images only trigger a repaint, which fetches the current images again.
 */
#include "app/timelineui/ClipStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/model/uikit/Palette.h"
#include "app/timelineui/ClipStripAccessible.h"
#include "app/uikit/QtConversions.h"
#include "kit/core/Color.h"
#include "kit/media/Image.h"
#include "kit/platform/Executor.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"

namespace sorven::timelineui {

namespace {

constexpr double cornerRadius = 4;
constexpr double borderWidth = 1;

// The cell's outline: every corner curved, or only the left ones while the
// clip still grows at its right edge.
QPainterPath cellOutline(const QRectF& cell, bool growing) {
    QPainterPath path;
    // Half the width caps the radius so the two curves never overlap: a cell 6 wide gets 3 instead
    // of 4.
    const double r = std::min(cornerRadius, cell.width() / 2);
    if (!growing) {
        path.addRoundedRect(cell, r, r);
        return path;
    }
    // Runs down the square right edge, then back along the bottom and up the left side with its
    // two curves.
    path.moveTo(cell.right(), cell.top());
    path.lineTo(cell.right(), cell.bottom());
    path.lineTo(cell.left() + r, cell.bottom());
    path.quadTo(cell.left(), cell.bottom(), cell.left(), cell.bottom() - r);
    path.lineTo(cell.left(), cell.top() + r);
    path.quadTo(cell.left(), cell.top(), cell.left() + r, cell.top());
    path.closeSubpath();
    return path;
}

}  // namespace

ClipStrip::ClipStrip(Executor& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName("collectionView");
    setAccessibleName("Clips");
    // Without tracking, Qt reports moves only while a button is held, and hovering would send no
    // pointerMoved.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    relayout();
    makeClipStripAccessible(this);
}

ClipStrip::~ClipStrip() = default;

void ClipStrip::reload(std::vector<ClipPtr> clips, std::optional<std::size_t> growingIndex) {
    clips_ = std::move(clips);
    growingIndex_ = growingIndex;
    relayout();
    followFilmstrips();
    update();
}

// Ignores an index past the end. Passing false clears the growing mark whichever cell had it. The
// clips are the same, so the filmstrip subscriptions stay.
void ClipStrip::reloadCell(std::size_t index, bool growing) {
    if (index >= clips_.size()) return;
    growingIndex_ = growing ? std::optional<std::size_t>(index) : std::nullopt;
    relayout();
    update();
}

// cellRect and cellUnder index geometry_ by positions in clips_, so this must follow each change
// of clips_ or growingIndex_.
void ClipStrip::relayout() {
    std::vector<double> widths;
    widths.reserve(clips_.size());
    for (std::size_t i = 0; i < clips_.size(); ++i) {
        // A clip that already has an end time is laid out as finished even if still marked;
        // paintEvent uses the same test, keeping width and outline in step.
        const bool growing = growingIndex_ == i && !clips_[i]->endTime;
        widths.push_back(TimelineGeometry::cellWidth(clips_[i]->duration(), growing));
    }
    geometry_ = TimelineGeometry(std::move(widths));
    // Rounded up so a fractional last pixel is not cut off: 100.2 becomes 101.
    setFixedSize(static_cast<int>(std::ceil(geometry_.contentWidth())), stripHeight);
}

void ClipStrip::followFilmstrips() {
    // Drops the subscriptions to the previous clips, which would otherwise pile up with each
    // reload.
    filmstrips_.cancelAll();
    // The pointer turns null when the widget is destroyed, so a late delivery does nothing.
    QPointer<ClipStrip> weak(this);
    for (const auto& clip : clips_)
        filmstrips_.insert(clip->filmstripImages.publisher().dropFirst().receiveOn(main_).sink(
            [weak](const std::vector<SceneImages::ImagePtr>&) {
                if (weak) weak->update();
            }));
}

void ClipStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double imageWidth = FilmstripManager::Style::imageWidth;
    const double imageHeight = FilmstripManager::Style::imageHeight;
    for (std::size_t i = 0; i < clips_.size(); ++i) {
        const QRectF cell = cellRect(i);
        if (cell.width() <= 0) continue;
        const bool growing = growingIndex_ == i && !clips_[i]->endTime;
        const QPainterPath outline = cellOutline(cell, growing);
        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(cell, toQColor(Palette::background2()));
        // The filmstrip is cut where the clip ends.
        const auto images = clips_[i]->filmstripImages.get();
        double x = cell.left();
        for (const auto& image : images) {
            // The first missing image ends the filmstrip, leaving the background visible to its
            // right.
            if (!image || x >= cell.right()) break;
            // QImage borrows these pixels without copying, so the image must stay alive until it
            // has been drawn.
            const QImage picture(image->pixels(), image->width(), image->height(),
                                 static_cast<qsizetype>(image->bytesPerRow()), QImage::Format_RGBA8888_Premultiplied);
            painter.drawImage(QRectF(x, cell.top(), imageWidth, imageHeight), picture);
            x += imageWidth;
        }
        // Lifts the clip before the border is drawn; the pen is centred on the outline, and
        // clipping would cut away its outer half.
        painter.restore();
        painter.setPen(QPen(toQColor(Palette::overlayWhite()), borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

QRectF ClipStrip::cellRect(std::size_t index) const {
    return QRectF(geometry_.left(index), cellTop, geometry_.widths()[index], TimelineGeometry::cellHeight);
}

// Ranges include the left and top edge but not the right and bottom: a cell from 10 to 50 takes x
// = 10 and not x = 50. Points in no cell give nothing.
std::optional<std::size_t> ClipStrip::cellUnder(QPointF point) const {
    for (std::size_t i = 0; i < clips_.size(); ++i)
        if (point.x() >= geometry_.left(i) && point.x() < geometry_.right(i) && point.y() >= cellTop &&
            point.y() < cellTop + TimelineGeometry::cellHeight)
            return i;
    return std::nullopt;
}

void ClipStrip::mousePressEvent(QMouseEvent* event) {
    const auto index = cellUnder(event->position());
    if (!index) return QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit cellClicked(*index, event->position().x());
    if (event->button() == Qt::RightButton) {
        // The menu point is relative to the cell, unlike the click's x: with the cell's left at
        // 100, a press at 130 sends 30.
        const QPointF inCell(event->position().x() - geometry_.left(*index), event->position().y() - cellTop);
        emit cellContextMenuRequested(*index, inCell, geometry_.widths()[*index], event->globalPosition().toPoint());
    }
}

void ClipStrip::mouseMoveEvent(QMouseEvent* event) {
    // The pointer previews clips only over the window the user works in.
    if (window()->isActiveWindow()) emit pointerMoved(event->position().x(), event->position().y());
    QWidget::mouseMoveEvent(event);
}

void ClipStrip::leaveEvent(QEvent* event) {
    emit pointerExited();
    QWidget::leaveEvent(event);
}

}  // namespace sorven::timelineui
