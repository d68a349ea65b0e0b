// The flat button of the application: a background with an optional border
// and corner radius, a title in `foregroundColor`, an optional icon placed
// beside the title by the cell layout (CellLayout.h), a hover colour while
// the pointer is over it (when `mouseOverColor` is set) and its background
// blended with 20 % black while pressed (unless `shouldHighlightOnClick` is
// off). It tells listeners when the pointer enters and leaves, hover colour
// or not. A wheel event goes on to the enclosing view (so a scroll area
// scrolls) and ends the hover colour, since the button may have scrolled
// away from under the pointer.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <optional>

#include "app/model/uikit/CellLayout.h"
#include "kit/core/Color.h"

namespace sorven {

class CustomButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomButton(QWidget* parent = nullptr);

    virtual void setupView();

    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    Color foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const Color& color);
    std::optional<Color> mouseOverColor() const { return mouseOverColor_; }
    void setMouseOverColor(std::optional<Color> color) { mouseOverColor_ = color; }
    bool shouldHighlightOnClick() const { return shouldHighlightOnClick_; }
    void setShouldHighlightOnClick(bool highlight) { shouldHighlightOnClick_ = highlight; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // The icon's size and its gap to the title (QAbstractButton's icon is
    // the image); they take effect at the next repaint.
    void setImageToTextPadding(double padding) { imageToTextPadding_ = padding; }
    double imageToTextPadding() const { return imageToTextPadding_; }
    void setImagePosition(CellImagePosition position) { imagePosition_ = position; }
    void setTextAlignment(CellTextAlignment alignment) { alignment_ = alignment; }

    // The colour the background is drawn in now.
    Color currentBackground() const;
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;

signals:
    void mouseEntered(sorven::CustomButton* button);
    void mouseExited(sorven::CustomButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CellLayoutInput cellLayoutInput() const;

    Color backgroundColor_{0, 0, 0, 0};
    Color foregroundColor_;
    std::optional<Color> mouseOverColor_;
    bool shouldHighlightOnClick_ = true;
    Color borderColor_{0, 0, 0, 0};
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    double imageToTextPadding_ = 0;
    CellImagePosition imagePosition_ = CellImagePosition::left;
    CellTextAlignment alignment_ = CellTextAlignment::center;
    bool hovered_ = false;
};

}  // namespace sorven
