// The styled horizontal slider: a thin bar with round ends in `barColor`,
// its share up to the value in `fillColor`, and a round knob in the
// palette's overlay white. A colour slider shows the black-to-white
// gradient over the whole bar instead of the two colours. A slider whose
// minimum equals its maximum shows no fill. GUI thread only. Made with
// make<>().
#pragma once

#include <QSlider>

#include "kit/core/Color.h"

namespace sorven {

class CustomSlider : public QSlider {
    Q_OBJECT
public:
    explicit CustomSlider(QWidget* parent = nullptr);

    virtual void setupView();

    Color fillColor() const { return fillColor_; }
    void setFillColor(const Color& color);
    Color barColor() const { return barColor_; }
    void setBarColor(const Color& color);
    bool isColorSlider() const { return isColorSlider_; }
    void setColorSlider(bool colorSlider);

    // Where the value lies in the range, 0...1 (0 for an empty range).
    double fraction() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color fillColor_{1, 1, 1, 1};
    Color barColor_{0, 0, 0, 1};
    bool isColorSlider_ = false;
};

}  // namespace sorven
