/*
 * Builds an icon button from three stacked children and turns the pointer events of the lowest one
 * into colours, a tooltip and a click signal. buildContent must run first, since most other
 * methods use the children without a check; setupView then styles them. Hover and selection both
 * work by repainting the same background child, and selection wins: while it is set, entering and
 * leaving repaint nothing. A click doesn't change the selection here.
 */
#include "app/uikit/HintableButton.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "app/model/uikit/Palette.h"
#include "app/uikit/AccessibleButton.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"

namespace sorven {
namespace {

constexpr int hintIconSize = 18;
constexpr int dotSize = 3;
constexpr int dotInset = 5;

Color fromQColor(const QColor& color) { return {color.redF(), color.greenF(), color.blueF(), color.alphaF()}; }

}  // namespace

HintableButton::HintableButton(QWidget* parent)
    : QWidget(parent), backgroundColor_(Palette::hintableButtonBackground()), highlightColor_(Palette::brand2()) {
    presentAsButton(this);
}

// Children made later lie on top, so the icon covers the background and the dot covers the icon.
// Both let the mouse through, so that hovering or clicking them still reaches the background
// button, the only source of the three signals connected below.
void HintableButton::buildContent() {
    buttonBackground_ = new CustomButton(this);
    buttonBackground_->setupView();
    imageViewIcon_ = new QLabel(this);
    imageViewIcon_->setAlignment(Qt::AlignCenter);
    imageViewIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    viewDot_ = new CustomView(this);
    viewDot_->setupView();
    viewDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    viewDot_->setBackgroundColor(Palette::brand3());
    viewDot_->resize(dotSize, dotSize);
    viewDot_->hide();
    connect(buttonBackground_, &CustomButton::mouseEntered, this, [this] { mouseEnteredButton(); });
    connect(buttonBackground_, &CustomButton::mouseExited, this, [this] { mouseExitedButton(); });
    connect(buttonBackground_, &CustomButton::clicked, this, [this] { handleClick(); });
}

void HintableButton::setupView() {
    // Half of the 3-point side, 1.5, turns the square into a circle.
    viewDot_->setCornerRadius(dotSize / 2.0);  // a round dot
    viewDot_->applyStyle();
    // A radius set before the children existed was only stored, so it is applied here.
    buttonBackground_->setCornerRadius(cornerRadius_);
    paintBackground(backgroundColor_);
}

void HintableButton::setIcon(const QIcon& icon) {
    icon_ = icon;
    imageViewIcon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(hintIconSize, hintIconSize));
}

void HintableButton::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    paintBackground(color);
}

void HintableButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    if (buttonBackground_) buttonBackground_->setCornerRadius(radius);
}

void HintableButton::setSelected(bool selected) {
    isSelected_ = selected;
    updateSelectionAppearance();
}

void HintableButton::setDotted(bool dotted) {
    isDotted_ = dotted;
    viewDot_->setVisible(dotted);
}

void HintableButton::handleClick() {
    // The tooltip goes before the signal, so that one put up by a directly connected slot isn't
    // hidden again.
    WidgetServices::current().tooltips().hide();
    emit buttonClicked(this);
}

void HintableButton::mouseEnteredButton() {
    if (isMousingOver_ || isSelected_) return;
    isMousingOver_ = true;
    paintBackground(highlightColor_);
    // The pointer to the container clears itself when that widget is destroyed, after which
    // hovering only changes the colour.
    if (hintSuperview_)
        WidgetServices::current().tooltips().show(tooltipTitle_, tooltipDescription_, tooltipShortcut_,
                                                  tooltipDistance_, this, hintSuperview_, tooltipPosition_,
                                                  highlightColor_);
}

void HintableButton::mouseExitedButton() {
    // Cleared even while selected; otherwise the first entry after deselection would return early,
    // with no highlight or tooltip.
    isMousingOver_ = false;
    if (isSelected_) return;
    paintBackground(backgroundColor_);
    WidgetServices::current().tooltips().hide();
}

void HintableButton::paintBackground(const Color& color) { buttonBackground_->setBackgroundColor(color); }

void HintableButton::updateSelectionAppearance() {
    // The desktop's own highlight colour, not the button's hover colour.
    paintBackground(isSelected_ ? fromQColor(QApplication::palette().color(QPalette::Highlight)) : backgroundColor_);
}

void HintableButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Disabling cascades to the clickable surface; hovering it still works.
    if (event->type() == QEvent::EnabledChange) setViewAlpha(this, isEnabled() ? 1.0 : 0.3);
}

void HintableButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    buttonBackground_->setGeometry(rect());
    imageViewIcon_->setGeometry(rect());
    // Keeps the dot 5 points from the top and right edges: in a button 32 wide its left side is at
    // 32 - 5 - 3 = 24.
    viewDot_->move(width() - dotInset - dotSize, dotInset);
}

}  // namespace sorven
