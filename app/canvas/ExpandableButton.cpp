/*
 * Wraps a pill button and passes its clicks and hovers on to a delegate, naming this widget, not
 * the inner button, as the sender; buildContent() creates that button and so must run before
 * setBackgroundColor().
 */
#include "app/canvas/ExpandableButton.h"

#include <QHBoxLayout>

#include "app/canvas/PillButton.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

ExpandableButton::ExpandableButton(QWidget* parent) : QWidget(parent) {}

void ExpandableButton::buildContent() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    button_ = makePillButton({});
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    connect(button_, &CustomButton::mouseEntered, this, [this] { mouseEnteredButton(); });
    connect(button_, &CustomButton::mouseExited, this, [this] { mouseExitedButton(); });
}

void ExpandableButton::setBackgroundColor(const Color& color) {
    // Kept here as well as handed to the inner button, which does the painting.
    backgroundColor_ = color;
    button_->setBackgroundColor(color);
}

// Without a delegate the click goes nowhere; the hover handlers below behave alike.
void ExpandableButton::buttonClicked() {
    if (delegate_) delegate_->expandableButtonClicked(this);
}

void ExpandableButton::mouseEnteredButton() {
    if (delegate_) delegate_->expandableButtonMouseEntered(this);
}

void ExpandableButton::mouseExitedButton() {
    if (delegate_) delegate_->expandableButtonMouseExited(this);
}

}  // namespace sorven
