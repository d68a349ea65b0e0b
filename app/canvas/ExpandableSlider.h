// An icon button that opens a slider beside it. The value shows under the
// title through the label formatter and is reported on every move of the
// slider; a host mirrors its own state with setValue(), which reports
// nothing. It closes by its button, 2.0 s after the pointer leaves it, or
// when its host calls collapse().
//
// GUI thread only. Made with make<ExpandableSlider>(executor) (MakeView.h).
#pragma once

#include <QGradient>
#include <QIcon>
#include <functional>
#include <optional>

#include "app/canvas/ExpandableView.h"
#include "app/model/canvas/SliderLabelFormatter.h"

namespace sorven {

class CustomButton;
class CustomSlider;

class ExpandableSlider : public ExpandableView {
    Q_OBJECT
public:
    using LabelFormatter = SliderLabelFormatter;

    struct Setup {
        QString title;
        QIcon icon;
        LabelFormatter labelFormatter = LabelFormatter::percent();
        DidExpand didExpand;
        double value = 0;
        double minValue = 0;
        double maxValue = 1;
        std::function<void(double)> valueDidChange;
    };

    using ExpandableView::ExpandableView;

    void buildContent() override;
    void setupView() override;

    // Once, from the host's own set-up.
    void setup(Setup setup);
    // Shows `value` without reporting it.
    void setValue(double value);
    double value() const;

    void buttonClicked();
    void sliderValueChanged();
    void showExpanded();
    void showCollapsed();

    void mouseEnteredView() override;
    void mouseExitedView() override;
    void setControlEnabled(bool enabled) override;

    void setFillColor(const Color& color);
    void setBarColor(const Color& color);
    void setColorSlider(bool colorSlider);

    CustomSlider* slider() const { return slider_; }
    CustomButton* button() const { return button_; }
    // The area that opens and closes.
    QWidget* sliderArea() const { return sliderArea_; }
    const std::optional<LabelFormatter>& labelFormatter() const { return labelFormatter_; }

    // The colour sliders' gradient, black to white, made once.
    static const QGradientStops& colorGradient();

    // The slider's positions between the minimum and the maximum.
    static constexpr int steps = 1000;

protected:
    void openControl() override { showExpanded(); }
    void closeControl() override { showCollapsed(); }

private:
    void showValueText(double value);

    CustomButton* button_ = nullptr;
    QWidget* sliderArea_ = nullptr;
    CustomSlider* slider_ = nullptr;
    double minValue_ = 0;
    double maxValue_ = 1;
    std::optional<LabelFormatter> labelFormatter_;
    std::function<void(double)> valueDidChange_;
};

}  // namespace sorven
