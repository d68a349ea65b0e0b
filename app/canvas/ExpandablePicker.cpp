/*
 * Builds one icon button per option type and keeps them all in the pill, switching between closed
 * and open by changing which are visible. A click or hover on an option comes back through the
 * delegate methods, and the pointer over the whole control through mouseEnteredView() and
 * mouseExitedView(). The selected type is the state they share: it decides which icon is left
 * after closing and which title returns after a hover preview. setup() has to run before the
 * picker has anything to show.
 */
#include "app/canvas/ExpandablePicker.h"

#include <QBoxLayout>
#include <QLabel>

#include "app/canvas/CanvasIcons.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"

namespace sorven {
namespace {

const Color plainColor(0.0, 0.0, 0.0, 0.0);

// Takes the length from the view, so the characters need no terminating null.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

void ExpandablePicker::setup(Setup setup) {
    setDidExpand(std::move(setup.didExpand));
    valueDidChange_ = std::move(setup.valueDidChange);
    labelTitle()->setText(setup.title);
    // Named for assistive technology as its title names it on screen, unless
    // its owner named it.
    if (accessibleName().isEmpty()) setAccessibleName(setup.title);
    for (ExpandableButtonType type : setup.types) {
        auto* option = make<ExpandableButton>();
        option->setType(type);
        const auto [title, imageName] = titleAndImage(type);
        option->setTitle(text(title));
        option->button()->setAccessibleName(text(title));
        option->setImage(canvasIcon(imageName));
        option->button()->setIcon(option->image());
        option->setDelegate(this);
        // Hidden before the pill takes it, because a layout may show a widget added to a visible
        // parent unless it was hidden explicitly.
        option->hide();
        buttons_.push_back(option);
        pillLayout()->addWidget(option);
    }
    // Without options there is no front element to read; the selection then stays empty.
    if (buttons_.empty()) return;
    buttons_.front()->show();
    labelSubtitle()->setText(buttons_.front()->title());
    selectedButtonType_ = buttons_.front()->type();
}

// `type` should be one of those given to setup(). With any other value no option matches: all
// icons are hidden and the subtitle keeps its old text.
void ExpandablePicker::select(ExpandableButtonType type) {
    selectedButtonType_ = type;
    for (ExpandableButton* option : buttons_) {
        const bool chosen = option->type() == type;
        option->setVisible(chosen);
        if (chosen) labelSubtitle()->setText(option->title());
    }
}

void ExpandablePicker::expandableButtonClicked(ExpandableButton* button) {
    // A click can land while a close is pending; calling it off keeps the picker from shutting
    // under the user.
    cancelCollapse();
    selectedButtonType_ = button->type();
    for (ExpandableButton* option : buttons_)
        option->setBackgroundColor(option == button ? highlightColor() : plainColor);
    if (!isExpanded()) {
        // The host hears of the opening while the picker is still closed, so a host that collapses
        // its controls in didExpand doesn't undo the showExpanded() that follows.
        runDidExpand();
        showExpanded(button->type());
    }
    if (valueDidChange_ && button->type()) valueDidChange_(*button->type());
}

void ExpandablePicker::expandableButtonMouseEntered(ExpandableButton* button) {
    labelSubtitle()->setText(button->title());
}

void ExpandablePicker::showExpanded(std::optional<ExpandableButtonType> selected) {
    setExpanded(true);
    setPillColor(Palette::brand2());
    fadeLabels(1);
    for (ExpandableButton* option : buttons_) {
        option->show();
        // Two empty optionals compare equal, so `selected` is tested first; otherwise an option
        // without a type would count as chosen when nothing is selected.
        const bool chosen = selected && option->type() == selected;
        option->setBackgroundColor(chosen ? highlightColor() : plainColor);
    }
}

void ExpandablePicker::showCollapsed(std::optional<ExpandableButtonType> selected) {
    setExpanded(false);
    setPillColor(Palette::hintableButtonBackground());
    fadeLabels(0);
    for (ExpandableButton* option : buttons_) {
        option->setVisible(selected && option->type() == selected);
        option->setBackgroundColor(plainColor);
    }
}

void ExpandablePicker::showSelectedTitle() {
    for (ExpandableButton* option : buttons_)
        if (selectedButtonType_ && option->type() == selectedButtonType_) labelSubtitle()->setText(option->title());
}

void ExpandablePicker::mouseEnteredView() {
    showTooltip();
    cancelCollapse();
    if (isExpanded()) return;
    fadeLabels(1);
    setPillColor(Palette::brand2());
}

void ExpandablePicker::mouseExitedView() {
    WidgetServices::current().tooltips().hide();
    // Undoes the title preview left by the last hovered option, whether the picker then closes or
    // waits for the timer.
    showSelectedTitle();
    if (!isExpanded()) {
        fadeLabels(0);
        setPillColor(Palette::hintableButtonBackground());
        return;
    }
    if (buttons_.size() == 1) {
        showCollapsed(selectedButtonType_);
        return;
    }
    scheduleCollapse();
}

void ExpandablePicker::setControlEnabled(bool enabled) {
    ExpandableView::setControlEnabled(enabled);
    // Only the inner buttons are disabled, not the picker itself, so it still follows the pointer
    // and can show its tooltip.
    for (ExpandableButton* option : buttons_) option->button()->setEnabled(enabled);
    setLabelsVisible(enabled);
    setViewAlpha(this, enabled ? 1.0 : 0.3);
}

}  // namespace sorven
