/*
 * Pairs an icon button with a slider that is shown and hidden beside it, and converts between the
 * host's range and the slider's whole positions. setValue() carries the host's value to the slider
 * with signals blocked; a move by the user comes back through sliderValueChanged(), which reads
 * value(), updates the subtitle and reports. The minimum, the maximum and the formatter are shared
 * by both directions, so setup() stores them before it sets the first value.
 */
#include "app/canvas/ExpandableSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "app/canvas/PillButton.h"
#include "app/model/canvas/SliderColorGradient.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomSlider.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

void ExpandableSlider::buildContent() {
    ExpandableView::buildContent();
    button_ = makePillButton({});
    pillLayout()->addWidget(button_);

    sliderArea_ = new QWidget;
    auto* area = new QHBoxLayout(sliderArea_);
    // The margins belong to this wrapper, so hiding it removes the slider and the space around it
    // together.
    area->setContentsMargins(style::toQMargins(style::expandable.sliderMargins));
    slider_ = make<CustomSlider>();
    slider_->setFixedWidth(style::expandable.sliderSize.width);
    slider_->setRange(0, steps);
    area->addWidget(slider_);
    sliderArea_->hide();
    pillLayout()->addWidget(sliderArea_);

    connect(button_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    connect(slider_, &QAbstractSlider::valueChanged, this, [this] { sliderValueChanged(); });
}

void ExpandableSlider::setupView() {
    ExpandableView::setupView();
    // The small control size.
    slider_->setFixedHeight(style::expandable.sliderSize.height);
}

void ExpandableSlider::setup(Setup setup) {
    labelTitle()->setText(setup.title);
    // Named for assistive technology as its title names it on screen, unless
    // its owner named it; its button and slider with it.
    if (accessibleName().isEmpty()) setAccessibleName(setup.title);
    button_->setAccessibleName(accessibleName());
    slider_->setAccessibleName(accessibleName());
    labelFormatter_ = std::move(setup.labelFormatter);
    button_->setIcon(setup.icon);
    minValue_ = setup.minValue;
    maxValue_ = setup.maxValue;
    setDidExpand(std::move(setup.didExpand));
    // Comes after the range and the formatter, which it reads: the position depends on the first
    // and the subtitle on the second.
    setValue(setup.value);
    valueDidChange_ = std::move(setup.valueDidChange);
}

// Maps the value to the nearest position: with a range of 10 to 50, 20 gives the fraction 0.25 and
// position 250. Values outside the range stop at an end, and an empty or reversed range gives
// position 0 instead of a division by zero. The subtitle is made from `value` as passed, not from
// the rounded position.
void ExpandableSlider::setValue(double value) {
    const double span = maxValue_ - minValue_;
    const double fraction = span > 0 ? std::clamp((value - minValue_) / span, 0.0, 1.0) : 0.0;
    {
        // Only the user's moves report.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(fraction * steps)));
    }
    showValueText(value);
}

// The inverse of setValue(), in steps of a thousandth of the range: position 250 between 10 and 50
// reads as 20. A value set by the host can therefore come back slightly rounded; in a range of 0
// to 1, 0.3337 comes back as 0.334.
double ExpandableSlider::value() const {
    return minValue_ + (maxValue_ - minValue_) * static_cast<double>(slider_->value()) / steps;
}

void ExpandableSlider::showValueText(double value) {
    labelSubtitle()->setText(labelFormatter_ ? QString::fromStdString(labelFormatter_->text(value)) : QString());
}

void ExpandableSlider::buttonClicked() { toggleOpen(); }

void ExpandableSlider::sliderValueChanged() {
    // Moving the slider counts as use, so a pending close is called off.
    cancelCollapse();
    const double v = value();
    showValueText(v);
    if (valueDidChange_) valueDidChange_(v);
}

void ExpandableSlider::showExpanded() {
    setExpanded(true);
    setPillColor(Palette::brand2());
    fadeLabels(1);
    sliderArea_->show();
}

void ExpandableSlider::showCollapsed() {
    setExpanded(false);
    setPillColor(Palette::hintableButtonBackground());
    fadeLabels(0);
    sliderArea_->hide();
}

void ExpandableSlider::mouseEnteredView() {
    showTooltip();
    cancelCollapse();
    if (isExpanded()) return;
    fadeLabels(1);
}

void ExpandableSlider::mouseExitedView() {
    WidgetServices::current().tooltips().hide();
    if (isExpanded()) {
        scheduleCollapse();
        return;
    }
    fadeLabels(0);
    setPillColor(Palette::hintableButtonBackground());
}

void ExpandableSlider::setControlEnabled(bool enabled) {
    ExpandableView::setControlEnabled(enabled);
    // The button is disabled but the control isn't, which keeps pointer tracking and the tooltip
    // working.
    button_->setEnabled(enabled);
    setLabelsVisible(enabled);
    setViewAlpha(this, enabled ? 1.0 : 0.3);
}

void ExpandableSlider::setFillColor(const Color& color) { slider_->setFillColor(color); }

void ExpandableSlider::setBarColor(const Color& color) { slider_->setBarColor(color); }

void ExpandableSlider::setColorSlider(bool colorSlider) { slider_->setColorSlider(colorSlider); }

const QGradientStops& ExpandableSlider::colorGradient() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QGradientStops stops{{0.0, toQColor(SliderColorGradient::start())},
                                      {1.0, toQColor(SliderColorGradient::end())}};
    return stops;
}

}  // namespace sorven
