/*
 * Builds the tooltip bubble from two widgets in one box layout, a body with the texts and a strip
 * in which the triangle is painted. configureTriangle sets the strip's size and the order of the
 * two for a given side, configure fills in the texts and colours and measures the result, and
 * setTipOffset then moves the tip. configureTriangle clears the tip offset, so setTipOffset has to
 * come after it.
 */
#include "app/uikit/TooltipView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/model/uikit/Palette.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

void TooltipTriangle::paintEvent(QPaintEvent*) {
    const bool vertical = side_ == TooltipPosition::top || side_ == TooltipPosition::bottom;
    const QSizeF triangle = style::toQSize(style::tooltip.triangleSize);
    const double across = triangle.width(), deep = triangle.height();
    const double length = vertical ? width() : height();
    // The tip stays half a triangle away from both ends, so the base never leaves the strip. With
    // a triangle 10 across on a strip of 100, no offset gives 50, an offset of 2 becomes 5 and one
    // of 98 becomes 95. The inner max keeps the upper bound from falling below the lower one on a
    // strip shorter than the triangle, as std::clamp requires: for a length of 8 both are 5.
    const double tip =
        std::clamp(tipOffset_.value_or(length / 2), across / 2, std::max(across / 2, length - across / 2));
    const double from = tip - across / 2, to = tip + across / 2;
    QPolygonF shape;
    // side_ is where the bubble sits relative to its anchor, so the tip points the opposite way:
    // for top the base lies on the strip's upper edge, against the body, and the tip at the lower
    // one.
    switch (side_) {
        case TooltipPosition::top: shape << QPointF(from, 0) << QPointF(to, 0) << QPointF(tip, deep); break;
        case TooltipPosition::bottom: shape << QPointF(from, deep) << QPointF(tip, 0) << QPointF(to, deep); break;
        case TooltipPosition::left: shape << QPointF(0, from) << QPointF(deep, tip) << QPointF(0, to); break;
        case TooltipPosition::right: shape << QPointF(deep, from) << QPointF(0, tip) << QPointF(deep, to); break;
    }
    QPainterPath path;
    path.addPolygon(shape);
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, toQColor(backgroundColor()));
}

TooltipView::TooltipView(QWidget* parent) : CustomView(parent) {}

void TooltipView::buildContent() {
    // The attribute covers the child widgets as well, so the labels do not catch the pointer
    // either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    stackViewMain_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    stackViewMain_->setContentsMargins(style::toQMargins(style::flush));
    stackViewMain_->setSpacing(style::noSpacing);
    stackViewMain_->setSizeConstraint(QLayout::SetFixedSize);

    viewMain_ = new CustomView(this);
    // The body is made with plain new, so its setupView is run by hand, as for the triangle below.
    viewMain_->setupView();
    viewMain_->setCornerRadius(style::tooltip.cornerRadius);
    auto* lines = new QVBoxLayout(viewMain_);
    lines->setContentsMargins(style::toQMargins(style::tooltip.margins));
    lines->setSpacing(style::tooltip.lineSpacing);
    labelTitle_ = new QLabel(viewMain_);
    QFont titleFont = labelTitle_->font();
    titleFont.setWeight(QFont::DemiBold);
    labelTitle_->setFont(titleFont);
    labelDescription_ = new QLabel(viewMain_);
    labelDescription_->setWordWrap(true);
    labelDescription_->setMaximumWidth(style::tooltip.descriptionMaximumWidth);
    // Icon and shortcut text share a container, so configure can hide the whole line through one
    // widget.
    stackViewShortcut_ = new QWidget(viewMain_);
    auto* shortcutLine = new QHBoxLayout(stackViewShortcut_);
    shortcutLine->setContentsMargins(style::toQMargins(style::flush));
    shortcutLine->setSpacing(style::tooltip.shortcutSpacing);
    imageViewShortcut_ = new QLabel(stackViewShortcut_);
    imageViewShortcut_->setPixmap(kitIcon(QStringLiteral("Icon-Shortcut")).pixmap(14, 14));
    labelShortcut_ = new QLabel(stackViewShortcut_);
    shortcutLine->addWidget(imageViewShortcut_);
    shortcutLine->addWidget(labelShortcut_, 1);
    lines->addWidget(labelTitle_);
    lines->addWidget(labelDescription_);
    lines->addWidget(stackViewShortcut_);
    for (QLabel* label : {labelTitle_, labelDescription_, labelShortcut_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         toQColor(label == labelTitle_ ? Palette::foreground1() : Palette::foreground2()));
        label->setPalette(palette);
    }

    viewTriangle_ = new TooltipTriangle(this);
    viewTriangle_->setupView();
    stackViewMain_->addWidget(viewMain_);
    stackViewMain_->addWidget(viewTriangle_);
}

void TooltipView::configureTriangle(TooltipPosition side) {
    const bool vertical = side == TooltipPosition::top || side == TooltipPosition::bottom;
    const QSize triangle = style::toQSize(style::tooltip.triangleSize);
    // As deep as the triangle and as long as the body, so the tip can go
    // anywhere along the body's edge.
    viewTriangle_->setMinimumSize(vertical ? triangle : triangle.transposed());
    // The depth is fixed and the length left open. For a 10 x 5 triangle, the strip is 5 high and
    // at least 10 wide above or below the anchor, and 5 wide and at least 10 high beside it.
    viewTriangle_->setMaximumSize(vertical ? QSize(QWIDGETSIZE_MAX, triangle.height())
                                           : QSize(triangle.height(), QWIDGETSIZE_MAX));
    viewTriangle_->setPointing(side);
    viewTriangle_->setTipOffset(std::nullopt);
    const bool triangleFirst = side == TooltipPosition::bottom || side == TooltipPosition::right;
    stackViewMain_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // A box layout appends what it is given, so both widgets are taken out and put back in the new
    // order. Taking them out does not delete them.
    stackViewMain_->removeWidget(viewMain_);
    stackViewMain_->removeWidget(viewTriangle_);
    if (triangleFirst) stackViewMain_->addWidget(viewTriangle_);
    stackViewMain_->addWidget(viewMain_);
    if (!triangleFirst) stackViewMain_->addWidget(viewTriangle_);
    stackViewMain_->activate();
}

QWidget* TooltipView::configure(const QString& title, const std::optional<QString>& description,
                                const std::optional<QString>& shortcut, const Color& backgroundColor) {
    labelTitle_->setText(title);
    viewMain_->setBackgroundColor(backgroundColor);
    viewTriangle_->setBackgroundColor(backgroundColor);
    stackViewShortcut_->setVisible(shortcut.has_value());
    labelShortcut_->setText(shortcut.value_or(QString()));
    labelDescription_->setVisible(description.has_value());
    // An absent text is cleared as well as hidden, so nothing from an earlier call stays in the
    // label.
    labelDescription_->setText(description.value_or(QString()));
    stackViewMain_->activate();
    // Polishing applies the style's final font, which the size hint depends on, so it comes before
    // the resize.
    ensurePolished();
    adjustSize();
    return this;
}

}  // namespace sorven
