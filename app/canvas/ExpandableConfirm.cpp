/*
 * Puts one confirm button in the base's pill and, on each click, calls didExpand and then
 * valueDidChange without marking the control open, so collapse() finds nothing to close; hovering
 * fades the title alone.
 */
#include "app/canvas/ExpandableConfirm.h"

#include <QBoxLayout>

#include "app/canvas/PillButton.h"
#include "app/uikit/CustomButton.h"

namespace sorven {

void ExpandableConfirm::buildContent() {
    ExpandableView::buildContent();
    button_ = makePillButton("Icon-Confirm");
    pillLayout()->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
}

void ExpandableConfirm::buttonClicked() {
    runDidExpand();
    if (valueDidChange_) valueDidChange_();
}

void ExpandableConfirm::mouseEnteredView() { fadeLabels(1, /*titleOnly=*/true); }

void ExpandableConfirm::mouseExitedView() { fadeLabels(0, /*titleOnly=*/true); }

}  // namespace sorven
