// A delete icon that opens a confirmation (confirm and cancel) in a pill of
// the destructive colour and reports the answer: true for confirm, false
// for cancel. Answering leaves it open; the host decides. It closes by its
// icon, 2.0 s after the pointer leaves it, or when its host calls
// collapse(). It shows no value and no tooltip.
//
// GUI thread only. Made with make<ExpandableDelete>(executor) (MakeView.h).
#pragma once

#include <functional>

#include "app/canvas/ExpandableView.h"

namespace sorven {

class CustomButton;

class ExpandableDelete : public ExpandableView {
    Q_OBJECT
public:
    using ExpandableView::ExpandableView;

    void buildContent() override;

    void setValueDidChange(std::function<void(bool)> valueDidChange) { valueDidChange_ = std::move(valueDidChange); }

    void buttonClicked();
    void buttonConfirmClicked();
    void buttonCancelClicked();
    void showExpanded();
    void showCollapsed();

    void mouseEnteredView() override;
    void mouseExitedView() override;

    CustomButton* button() const { return button_; }
    QWidget* viewConfirm() const { return viewConfirm_; }
    CustomButton* buttonConfirm() const { return buttonConfirm_; }
    CustomButton* buttonCancel() const { return buttonCancel_; }

protected:
    void openControl() override { showExpanded(); }
    void closeControl() override { showCollapsed(); }
    bool hasSubtitle() const override { return false; }

private:
    CustomButton* button_ = nullptr;
    QWidget* viewConfirm_ = nullptr;
    CustomButton* buttonConfirm_ = nullptr;
    CustomButton* buttonCancel_ = nullptr;
    std::function<void(bool)> valueDidChange_;
};

}  // namespace sorven
