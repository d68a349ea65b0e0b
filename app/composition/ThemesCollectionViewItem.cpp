/*
 * Draws a look's cover clipped to a circle and leaves the name to a child label. buildContent
 * creates that label, which setupView, configure and setItemSelected then use unchecked, so it
 * comes first. configure and setItemSelected store what they are given and ask for a repaint, and
 * paintEvent draws from that stored state alone.
 */
#include "app/composition/ThemesCollectionViewItem.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/composition/SceneImagePixmap.h"
#include "app/composition/model/FilterDrawerModel.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/AccessibleButton.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"

namespace sorven::composition {

namespace {

constexpr int themeTitleHeight = 16;
constexpr double titlePointSize = 7.5;
constexpr double minimumTitlePointSize = 5.5;

}  // namespace

ThemesCollectionViewItem::ThemesCollectionViewItem(QWidget* parent) : QWidget(parent) { presentAsButton(this); }

void ThemesCollectionViewItem::buildContent() {
    labelTitle_ = new QLabel(this);
    labelTitle_->setObjectName("labelTitle");
    labelTitle_->setAlignment(Qt::AlignCenter);
    labelTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(Palette::foreground1()).name()));
}

void ThemesCollectionViewItem::setupView() {
    setFixedSize(FilterDrawerModel::itemWidth, FilterDrawerModel::itemHeight);
    labelTitle_->setGeometry(0, height() - themeTitleHeight, width(), themeTitleHeight);
    setItemSelected(false);
}

void ThemesCollectionViewItem::configure(const Theme& theme) {
    theme_ = theme;
    cover_ = sceneImagePixmap(theme.coverImage());
    const auto name = theme.rawValue();
    const QString title = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    setAccessibleName(QStringLiteral("Look ") + title);
    // A long name ("Los Angeles") takes a smaller size rather than losing letters.
    QFont font = labelTitle_->font();
    font.setPointSizeF(titlePointSize);
    // Goes down in half points from 7.5 and stops as soon as the name fits, or at 5.5 after four
    // steps. A name still too wide at 5.5 keeps that size.
    while (font.pointSizeF() > minimumTitlePointSize && QFontMetrics(font).horizontalAdvance(title) > width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    labelTitle_->setFont(font);
    labelTitle_->setText(title);
    update();
}

void ThemesCollectionViewItem::setItemSelected(bool selected) {
    isSelected_ = selected;
    setViewAlpha(labelTitle_, selected ? 1.0 : unselectedTitleAlpha);
    update();
}

void ThemesCollectionViewItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Leaves the title's height free below and one pixel around the circle. A tile of 60 by 76
    // gives min(60, 76 - 16) - 2 = 58, placed at x = 1, y = 1.
    const int side = std::min(width(), height() - themeTitleHeight) - 2;
    const QRectF circle((width() - side) / 2.0, 1, side, side);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.save();
    painter.setClipPath(clip);
    // The cover is scaled to the circle's square, so one that is not square is stretched. A look
    // without a cover gets a plain disc.
    if (!cover_.isNull())
        painter.drawPixmap(circle.toRect(), cover_);
    else
        painter.fillPath(clip, toQColor(Palette::background2()));
    painter.restore();
    if (isSelected_) {
        QPen ring(toQColor(Palette::brand2()));
        ring.setWidthF(ringWidth);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline. Moving the outline in by half the ring's width, 1.5
        // pixels, keeps the whole ring inside the circle.
        const double half = ringWidth / 2.0;
        painter.drawEllipse(circle.adjusted(half, half, -half, -half));
    }
}

}  // namespace sorven::composition
