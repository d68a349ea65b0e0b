// The canvas toolbars' icon button: the hover colour while the pointer is
// over it, with its rich tooltip shown in `hintSuperview` (no container, no
// tooltip); the system highlight colour while selected, when hovering
// changes neither colour nor tooltip; 0.3 alpha while disabled, though
// hovering still shows the tooltip so the button can say why; an optional
// small dot. A click hides the tooltip and is reported; the owner decides
// the selected state.
//
// GUI thread only. Made with make<HintableButton>() (MakeView.h).
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "kit/core/Color.h"

class QLabel;

namespace sorven {

class CustomButton;
class CustomView;

class HintableButton : public QWidget {
    Q_OBJECT
public:
    explicit HintableButton(QWidget* parent = nullptr);

    void buildContent();
    virtual void setupView();

    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon);
    QString tooltipTitle() const { return tooltipTitle_; }
    void setTooltipTitle(const QString& title) { tooltipTitle_ = title; }
    std::optional<QString> tooltipDescription() const { return tooltipDescription_; }
    void setTooltipDescription(std::optional<QString> text) { tooltipDescription_ = std::move(text); }
    std::optional<QString> tooltipShortcut() const { return tooltipShortcut_; }
    void setTooltipShortcut(std::optional<QString> text) { tooltipShortcut_ = std::move(text); }
    // "top", "left", "right" or "bottom".
    QString tooltipPosition() const { return tooltipPosition_; }
    void setTooltipPosition(const QString& position) { tooltipPosition_ = position; }
    double tooltipDistance() const { return tooltipDistance_; }
    void setTooltipDistance(double distance) { tooltipDistance_ = distance; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    // The hover colour, and the tooltip's.
    Color highlightColor() const { return highlightColor_; }
    void setHighlightColor(const Color& color) { highlightColor_ = color; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    QWidget* hintSuperview() const { return hintSuperview_; }
    void setHintSuperview(QWidget* container) { hintSuperview_ = container; }

    bool isMousingOver() const { return isMousingOver_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isDotted() const { return isDotted_; }
    void setDotted(bool dotted);

    // Hides the tooltip, then reports the click.
    virtual void handleClick();

    CustomButton* buttonBackground() const { return buttonBackground_; }
    QLabel* imageViewIcon() const { return imageViewIcon_; }
    CustomView* viewDot() const { return viewDot_; }

    QSize sizeHint() const override { return {32, 32}; }

signals:
    void buttonClicked(sorven::HintableButton* button);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void mouseEnteredButton();
    void mouseExitedButton();
    void paintBackground(const Color& color);
    void updateSelectionAppearance();

    QIcon icon_;
    QString tooltipTitle_ = QStringLiteral("Title");
    std::optional<QString> tooltipDescription_;
    std::optional<QString> tooltipShortcut_;
    QString tooltipPosition_ = QStringLiteral("top");
    double tooltipDistance_ = 0;
    Color backgroundColor_;
    Color highlightColor_;
    double cornerRadius_ = 0;
    CustomButton* buttonBackground_ = nullptr;
    QLabel* imageViewIcon_ = nullptr;
    CustomView* viewDot_ = nullptr;
    QPointer<QWidget> hintSuperview_;
    bool isMousingOver_ = false;
    bool isSelected_ = false;
    bool isDotted_ = false;
};

}  // namespace sorven
