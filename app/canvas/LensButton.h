// The round button of one phone lens (selfie, wide, ultra wide, telephoto)
// in a camera tile: the lens icon on a round backdrop over the lens name.
// Label and icon are dimmed (0.75) unless the pointer is over the button or
// the lens is the current one, whose backdrop takes the brand colour. A
// click only tells the delegate; the owner sets `isSelected` and then runs
// updateSelectionAppearance().
//
// GUI thread only. Made with make<LensButton>() (MakeView.h).
#pragma once

#include <QIcon>
#include <QString>
#include <memory>
#include <optional>

#include "app/uikit/CustomView.h"

class QLabel;

namespace sorven {

class CustomButton;
class LensButton;

class LensButtonDelegate {
public:
    virtual ~LensButtonDelegate() = default;
    virtual void lensClicked(LensButton* button) = 0;
};

class LensButton : public CustomView {
    Q_OBJECT
public:
    explicit LensButton(QWidget* parent = nullptr);

    void buildContent();
    void setupView() override;

    const QIcon& icon() const { return icon_; }
    void setIcon(const QIcon& icon);
    const std::optional<QString>& title() const { return title_; }
    void setTitle(std::optional<QString> title);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected) { isSelected_ = selected; }
    bool isMousingOver() const { return isMousingOver_; }
    void setDelegate(std::weak_ptr<LensButtonDelegate> delegate) { delegate_ = std::move(delegate); }

    void updateSelectionAppearance();
    void buttonClicked();
    void mouseEnteredButton();
    void mouseExitedButton();

    CustomButton* buttonBackground() const { return buttonBackground_; }
    QLabel* imageViewIcon() const { return imageViewIcon_; }
    CustomView* viewIcon() const { return viewIcon_; }
    QLabel* labelTitle() const { return labelTitle_; }

    static constexpr double restingAlpha = 0.75;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setContentAlpha(double alpha);

    QIcon icon_;
    std::optional<QString> title_;
    CustomButton* buttonBackground_ = nullptr;
    QLabel* imageViewIcon_ = nullptr;
    CustomView* viewIcon_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    std::weak_ptr<LensButtonDelegate> delegate_;
    bool isMousingOver_ = false;
    bool isSelected_ = false;
};

}  // namespace sorven
