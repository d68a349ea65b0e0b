/*
 * Holds a delete button and an initially hidden confirm/cancel row in one pill, and opens or
 * closes by showing or hiding that row. The delete button goes through the base's toggleOpen(),
 * which ends in showExpanded() or showCollapsed(), while the two answers go straight to
 * valueDidChange. The expanded flag decides what the pointer's leaving does: fade the title, or
 * start the closing timer.
 */
#include "app/canvas/ExpandableDelete.h"

#include <QBoxLayout>
#include <QHBoxLayout>

#include "app/canvas/PillButton.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

void ExpandableDelete::buildContent() {
    // Has to run first: it creates the pill layout that the widgets below are added to.
    ExpandableView::buildContent();
    button_ = makePillButton("Icon-Delete");
    pillLayout()->addWidget(button_);
    viewConfirm_ = new QWidget;
    auto* answers = new QHBoxLayout(viewConfirm_);
    answers->setContentsMargins(style::toQMargins(style::flush));
    answers->setSpacing(style::noSpacing);
    buttonConfirm_ = makePillButton("Icon-Confirm");
    buttonCancel_ = makePillButton("Icon-Cancel");
    answers->addWidget(buttonConfirm_);
    answers->addWidget(buttonCancel_);
    viewConfirm_->hide();
    pillLayout()->addWidget(viewConfirm_);
    connect(button_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    connect(buttonConfirm_, &QAbstractButton::clicked, this, [this] { buttonConfirmClicked(); });
    connect(buttonCancel_, &QAbstractButton::clicked, this, [this] { buttonCancelClicked(); });
}

void ExpandableDelete::buttonClicked() { toggleOpen(); }

void ExpandableDelete::buttonConfirmClicked() {
    if (valueDidChange_) valueDidChange_(true);
}

void ExpandableDelete::buttonCancelClicked() {
    if (valueDidChange_) valueDidChange_(false);
}

void ExpandableDelete::showExpanded() {
    setExpanded(true);
    setPillColor(Palette::destructive());
    viewConfirm_->show();
    // The title gives way to the question. showCollapsed() doesn't bring it back; the next pointer
    // entry does.
    fadeLabels(0, /*titleOnly=*/true);
}

void ExpandableDelete::showCollapsed() {
    setExpanded(false);
    setPillColor(Palette::hintableButtonBackground());
    viewConfirm_->hide();
}

void ExpandableDelete::mouseEnteredView() {
    cancelCollapse();
    if (!isExpanded()) fadeLabels(1, /*titleOnly=*/true);
}

void ExpandableDelete::mouseExitedView() {
    if (!isExpanded()) {
        fadeLabels(0, /*titleOnly=*/true);
        return;
    }
    scheduleCollapse();
}

}  // namespace sorven
