// The duration badge over a thumbnail: the text in size 10 on a black
// rounded plate at 60 %, 53 x 16, with a margin of 10 to its leading and
// bottom sides, so that placed in a thumbnail's bottom-leading corner it
// sits 10 points in from both edges.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QWidget>
#include <string>

namespace sorven {

class DurationLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgeWidth = 53;
    static constexpr int badgeHeight = 16;
    static constexpr int margin = 10;

    explicit DurationLabel(std::string durationLabel, QWidget* parent = nullptr);

    virtual void setupView();

    const std::string& durationLabel() const { return durationLabel_; }
    // Where the plate is drawn inside the label.
    QRect badgeRect() const { return {margin, 0, badgeWidth, badgeHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string durationLabel_;
};

}  // namespace sorven
