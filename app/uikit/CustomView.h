// The flat base view of the application's screens: a background, a border
// and a corner radius, drawn by the view itself. Setting the background,
// the border colour or the border width repaints at once; the corner radius
// is only stored and shows with the next repaint (applyStyle() or any
// other), so callers changing several fields repaint once.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QWidget>

#include "kit/core/Color.h"

namespace sorven {

class CustomView : public QWidget {
    Q_OBJECT
public:
    explicit CustomView(QWidget* parent = nullptr);

    // The second phase of construction; subclasses build their children
    // here and call the base first.
    virtual void setupView();

    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // Repaints with the current style fields, for callers (and subclasses)
    // that changed one without repainting.
    virtual void applyStyle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color backgroundColor_{0, 0, 0, 0};
    Color borderColor_{0, 0, 0, 0};
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
};

}  // namespace sorven
