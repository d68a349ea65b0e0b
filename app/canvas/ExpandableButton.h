// One option of an expandable picker: an icon button that knows its option,
// its title and the picker it reports clicks and the pointer to.
//
// GUI thread only. Made with make<ExpandableButton>() (MakeView.h).
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/model/canvas/ExpandableButtonType.h"
#include "kit/core/Color.h"

namespace sorven {

class CustomButton;
class ExpandableButton;

// What a picker hears from its options.
class ExpandableButtonDelegate {
public:
    virtual void expandableButtonClicked(ExpandableButton* button) = 0;
    virtual void expandableButtonMouseEntered(ExpandableButton* button) = 0;
    virtual void expandableButtonMouseExited(ExpandableButton* button) = 0;

protected:
    ~ExpandableButtonDelegate() = default;
};

class ExpandableButton : public QWidget {
    Q_OBJECT
public:
    explicit ExpandableButton(QWidget* parent = nullptr);

    void buildContent();
    void setupView() {}

    CustomButton* button() const { return button_; }
    // The option's highlight; also the button's background.
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    QIcon image() const { return image_; }
    void setImage(const QIcon& image) { image_ = image; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    std::optional<ExpandableButtonType> type() const { return type_; }
    void setType(std::optional<ExpandableButtonType> type) { type_ = type; }
    // The picker holding the option; it outlives the option.
    void setDelegate(ExpandableButtonDelegate* delegate) { delegate_ = delegate; }

    void buttonClicked();
    void mouseEnteredButton();
    void mouseExitedButton();

private:
    CustomButton* button_ = nullptr;
    Color backgroundColor_{0, 0, 0, 0};
    QIcon image_;
    QString title_;
    std::optional<ExpandableButtonType> type_;
    ExpandableButtonDelegate* delegate_ = nullptr;
};

}  // namespace sorven
