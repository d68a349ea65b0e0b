/*
 * Paints a button from its own style fields and uses QAbstractButton for the press, click, text
 * and icon state. paintEvent draws the box in the colour currentBackground() picks, then the icon
 * and the title where the cell layout puts them, from measurements gathered in cellLayoutInput().
 * The enter, leave and wheel handlers keep hovered_, which the choice of background reads.
 */
#include "app/uikit/CustomButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/model/uikit/ColorBlend.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/FlatBox.h"

namespace sorven {

CustomButton::CustomButton(QWidget* parent) : QAbstractButton(parent), foregroundColor_(Palette::foreground1()) {}

void CustomButton::setupView() {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab only, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void CustomButton::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    update();
}

void CustomButton::setForegroundColor(const Color& color) {
    foregroundColor_ = color;
    update();
}

void CustomButton::setBorderColor(const Color& color) {
    borderColor_ = color;
    update();
}

void CustomButton::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void CustomButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

Color CustomButton::currentBackground() const {
    // The press is tested first and darkens the base background, not the hover colour. With
    // highlighting off, a pressed button falls through to the hover colour or the plain
    // background.
    if (isDown() && shouldHighlightOnClick_) return blendedWithBlack(backgroundColor_, 0.2);
    if (hovered_ && mouseOverColor_) return *mouseOverColor_;
    return backgroundColor_;
}

CellLayoutInput CustomButton::cellLayoutInput() const {
    const QFontMetricsF metrics(font());
    CellLayoutInput in;
    in.bounds = {static_cast<double>(width()), static_cast<double>(height())};
    in.titleSize = {metrics.horizontalAdvance(text()), metrics.height()};
    in.hasImage = !icon().isNull();
    in.imageSize = {static_cast<double>(iconSize().width()), static_cast<double>(iconSize().height())};
    in.imageToTextPadding = imageToTextPadding_;
    in.imagePosition = imagePosition_;
    in.alignment = alignment_;
    return in;
}

QSize CustomButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The title gets 24 extra in width and 12 in height, with a floor of 32. A title 60 wide and
    // 15 high with a 16 wide icon and a padding of 4 gives 60 + 24 + 16 + 4 = 104 by 32, since 15
    // + 12 is only 27.
    int w = metrics.horizontalAdvance(text()) + 24;
    if (!icon().isNull()) w += iconSize().width() + static_cast<int>(imageToTextPadding_);
    return {w, std::max(32, metrics.height() + 12)};
}

void CustomButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFlatBox(painter, QRectF(rect()), currentBackground(), borderColor_, borderWidth_, cornerRadius_);
    painter.setRenderHint(QPainter::Antialiasing);

    const CellLayoutInput in = cellLayoutInput();
    if (in.hasImage) {
        const QRectF imageRect = toQRect(cellImageRect(in));
        icon().paint(&painter, imageRect.toAlignedRect(), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (!text().isEmpty()) {
        QColor foreground = toQColor(foregroundColor_);
        // Scales the colour's own alpha, so a title at 0.5 drops to 0.15 rather than rising to
        // 0.3.
        if (!isEnabled()) foreground.setAlphaF(foreground.alphaF() * 0.3f);
        painter.setPen(foreground);
        painter.drawText(toQRect(cellTitleRect(in)), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}

void CustomButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    if (mouseOverColor_) update();
    emit mouseEntered(this);
}

void CustomButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    if (mouseOverColor_) update();
    emit mouseExited(this);
}

void CustomButton::wheelEvent(QWheelEvent* event) {
    // Left unaccepted, so the enclosing scroll view scrolls.
    event->ignore();
    // Only the next enterEvent sets hovered_ again. mouseExited is not emitted here; listeners get
    // it from leaveEvent.
    if (hovered_) {
        hovered_ = false;
        if (mouseOverColor_) update();
    }
}

}  // namespace sorven
