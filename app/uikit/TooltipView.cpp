#include "app/uikit/TooltipView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/uikit/KitIcons.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/model/Palette.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

void TooltipTriangle::paintEvent(QPaintEvent*) {
    const double w = width(), h = height();
    QPolygonF shape;
    switch (side_) {
        case TooltipPosition::top: shape << QPointF(0, 0) << QPointF(w, 0) << QPointF(w / 2, h); break;
        case TooltipPosition::bottom: shape << QPointF(0, h) << QPointF(w / 2, 0) << QPointF(w, h); break;
        case TooltipPosition::left: shape << QPointF(0, 0) << QPointF(w, h / 2) << QPointF(0, h); break;
        case TooltipPosition::right: shape << QPointF(w, 0) << QPointF(0, h / 2) << QPointF(w, h); break;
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    stackViewMain_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    stackViewMain_->setContentsMargins(style::toQMargins(style::flush));
    stackViewMain_->setSpacing(style::noSpacing);
    stackViewMain_->setSizeConstraint(QLayout::SetFixedSize);

    viewMain_ = new CustomView(this);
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
    stackViewMain_->addWidget(viewTriangle_, 0, Qt::AlignHCenter);
}

void TooltipView::configureTriangle(TooltipPosition side) {
    const bool vertical = side == TooltipPosition::top || side == TooltipPosition::bottom;
    const QSize triangle = style::toQSize(style::tooltip.triangleSize);
    viewTriangle_->setFixedSize(vertical ? triangle : triangle.transposed());
    viewTriangle_->setPointing(side);
    const bool triangleFirst = side == TooltipPosition::bottom || side == TooltipPosition::right;
    stackViewMain_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    stackViewMain_->removeWidget(viewMain_);
    stackViewMain_->removeWidget(viewTriangle_);
    const Qt::Alignment across = vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (triangleFirst) stackViewMain_->addWidget(viewTriangle_, 0, across);
    stackViewMain_->addWidget(viewMain_);
    if (!triangleFirst) stackViewMain_->addWidget(viewTriangle_, 0, across);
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
    labelDescription_->setText(description.value_or(QString()));
    stackViewMain_->activate();
    ensurePolished();
    adjustSize();
    return this;
}

}  // namespace sorven
