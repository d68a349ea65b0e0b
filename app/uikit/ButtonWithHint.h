// An icon button with a hint beside it: while the pointer is over the pair,
// the icon becomes `hoveredImageName` and the hint (one line, size 10, in
// the palette's brand 3) shows to its right. A disabled button is drawn at
// half opacity and ignores presses, but still reacts to the pointer, so the
// hint can say why it is disabled. `buttonPressed` runs on the GUI thread.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <string>

#include "app/uikit/HoverTracker.h"

namespace sorven {

class OneLineLabel;

class ButtonWithHint : public QWidget {
    Q_OBJECT
public:
    ButtonWithHint(std::function<void()> buttonPressed, std::string imageName, std::string hoveredImageName,
                   std::string hint, bool enabled, QWidget* parent = nullptr);

    virtual void setupView();

    bool isHovering() const { return hover_.isHovering(); }
    // The name of the image shown now.
    const std::string& shownImageName() const { return isHovering() ? hoveredImageName_ : imageName_; }
    QAbstractButton* button() const { return button_; }
    OneLineLabel* hintLabel() const { return hint_; }

private:
    std::function<void()> buttonPressed_;
    std::string imageName_;
    std::string hoveredImageName_;
    std::string hintText_;
    bool enabled_;
    HoverTracker hover_;
    QAbstractButton* button_ = nullptr;
    OneLineLabel* hint_ = nullptr;
};

}  // namespace sorven
