// A single confirm button in a pill: each click runs the host's didExpand,
// then reports. It has no open state; its title shows while the pointer
// rests on it.
//
// GUI thread only. Made with make<ExpandableConfirm>(executor) (MakeView.h).
#pragma once

#include <functional>

#include "app/canvas/ExpandableView.h"

namespace sorven {

class CustomButton;

class ExpandableConfirm : public ExpandableView {
    Q_OBJECT
public:
    using ExpandableView::ExpandableView;

    void buildContent() override;

    void setValueDidChange(std::function<void()> valueDidChange) { valueDidChange_ = std::move(valueDidChange); }

    void buttonClicked();
    void mouseEnteredView() override;
    void mouseExitedView() override;

    CustomButton* button() const { return button_; }

protected:
    bool hasSubtitle() const override { return false; }

private:
    CustomButton* button_ = nullptr;
    std::function<void()> valueDidChange_;
};

}  // namespace sorven
