// The rich tooltip's bubble: a rounded body (title, optional description,
// optional shortcut line with its icon) and a small triangle on the side
// that faces the view it explains, 10 x 5 above or below it, 5 x 10 beside
// it. The view itself is what goes on screen; it lets the pointer through,
// so it never takes the hover from the view it explains.
//
// GUI thread only. Made with make<TooltipView>() (MakeView.h); placed by
// TooltipHelper.
#pragma once

#include <QBoxLayout>
#include <QString>
#include <optional>

#include "app/model/uikit/TooltipPlacement.h"
#include "app/uikit/CustomView.h"

class QLabel;

namespace sorven {

// The strip along the bubble's near edge that holds the pointer triangle,
// drawn in the strip's background colour: `size` across (lying on its side
// when pointing sideways), its tip at `tipOffset` along the strip (the
// middle when none), so it can point at an anchor the bubble had to slide
// away from.
class TooltipTriangle : public CustomView {
    Q_OBJECT
public:
    using CustomView::CustomView;
    void setPointing(TooltipPosition side) {
        side_ = side;
        update();
    }
    void setTipOffset(std::optional<double> offset) {
        tipOffset_ = offset;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TooltipPosition side_ = TooltipPosition::top;
    std::optional<double> tipOffset_;
};

class TooltipView : public CustomView {
    Q_OBJECT
public:
    explicit TooltipView(QWidget* parent = nullptr);

    void buildContent();

    // Shapes and orders body and triangle for a bubble on `side` of its
    // anchor: above it, body then triangle pointing down; below, triangle
    // pointing up then body; left, body then triangle pointing right; right,
    // triangle pointing left then body.
    virtual void configureTriangle(TooltipPosition side);
    // Fills the texts (an absent description or shortcut hides its line) and
    // colours body and triangle; returns the view to place, laid out.
    virtual QWidget* configure(const QString& title, const std::optional<QString>& description,
                               const std::optional<QString>& shortcut, const Color& backgroundColor);
    // Moves the triangle's tip along the near edge (see TooltipPlacement).
    void setTipOffset(double offset) { viewTriangle_->setTipOffset(offset); }

    CustomView* viewMain() const { return viewMain_; }
    TooltipTriangle* viewTriangle() const { return viewTriangle_; }
    QLabel* labelTitle() const { return labelTitle_; }
    QLabel* labelDescription() const { return labelDescription_; }
    QWidget* stackViewShortcut() const { return stackViewShortcut_; }
    QLabel* labelShortcut() const { return labelShortcut_; }

private:
    QBoxLayout* stackViewMain_ = nullptr;
    CustomView* viewMain_ = nullptr;
    TooltipTriangle* viewTriangle_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QLabel* labelDescription_ = nullptr;
    QWidget* stackViewShortcut_ = nullptr;
    QLabel* labelShortcut_ = nullptr;
    QLabel* imageViewShortcut_ = nullptr;
};

}  // namespace sorven
