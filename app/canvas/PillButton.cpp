/*
 * Makes a round, fixed-size icon button without a parent, so the caller has to put it into a
 * widget that will own it.
 */
#include "app/canvas/PillButton.h"

#include "app/canvas/CanvasIcons.h"
#include "app/canvas/ExpandableView.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"

namespace sorven {

CustomButton* makePillButton(std::string_view iconName) {
    auto* button = make<CustomButton>();
    button->setFixedSize(ExpandableView::pillHeight, ExpandableView::pillHeight);
    button->setIconSize(QSize(20, 20));
    button->setCornerRadius(ExpandableView::pillHeight / 2.0);
    button->setShouldHighlightOnClick(false);
    // An empty name skips the lookup and leaves the button blank.
    if (!iconName.empty()) button->setIcon(canvasIcon(iconName));
    return button;
}

}  // namespace sorven
