// A pill of option icons of which only the selected one shows while it is
// closed. A click on the closed pill opens it; every click on an option
// selects it and reports it, the opening click too. It closes again 2.0 s
// after the pointer leaves it (at once when it offers a single option), or
// when its host calls collapse(). Hovering an option previews its title.
//
// GUI thread only. Made with make<ExpandablePicker>(executor) (MakeView.h).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/canvas/ExpandableButton.h"
#include "app/canvas/ExpandableView.h"

namespace sorven {

class ExpandablePicker : public ExpandableView, public ExpandableButtonDelegate {
    Q_OBJECT
public:
    struct Setup {
        QString title;
        // At least one; the first is selected.
        std::vector<ExpandableButtonType> types;
        DidExpand didExpand;
        std::function<void(ExpandableButtonType)> valueDidChange;
    };

    using ExpandableView::ExpandableView;

    // Once, from the host's own set-up.
    void setup(Setup setup);
    // Shows `type` as the selected option without reporting it.
    void select(ExpandableButtonType type);

    void showExpanded(std::optional<ExpandableButtonType> selected);
    void showCollapsed(std::optional<ExpandableButtonType> selected);

    void mouseEnteredView() override;
    void mouseExitedView() override;
    void setControlEnabled(bool enabled) override;

    void expandableButtonClicked(ExpandableButton* button) override;
    void expandableButtonMouseEntered(ExpandableButton* button) override;
    void expandableButtonMouseExited(ExpandableButton*) override {}

    const std::vector<ExpandableButton*>& buttons() const { return buttons_; }
    std::optional<ExpandableButtonType> selectedButtonType() const { return selectedButtonType_; }

    // An option's colour while it is the chosen one of an open picker.
    static Color highlightColor() { return Color(0.0, 0.0, 0.0, 0.2); }

protected:
    void closeControl() override { showCollapsed(selectedButtonType_); }

private:
    void showSelectedTitle();

    std::function<void(ExpandableButtonType)> valueDidChange_;
    std::vector<ExpandableButton*> buttons_;
    std::optional<ExpandableButtonType> selectedButtonType_;
};

}  // namespace sorven
