#include "app/main/view/canvas/PillButton.h"

#include "app/main/view/canvas/CanvasIcons.h"
#include "app/main/view/canvas/ExpandableView.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"

namespace sorven {

CustomButton* makePillButton(std::string_view iconName) {
    auto* button = make<CustomButton>();
    button->setFixedSize(ExpandableView::pillHeight, ExpandableView::pillHeight);
    button->setIconSize(QSize(20, 20));
    button->setCornerRadius(ExpandableView::pillHeight / 2.0);
    button->setShouldHighlightOnClick(false);
    if (!iconName.empty()) button->setIcon(canvasIcon(iconName));
    return button;
}

}  // namespace sorven
