// The caption under a library item: its date and its size separated by a
// bar, in size 10, white at 70 %, aligned to the leading edge. It keeps to
// one line while its place allows; where the desktop's font makes the line
// wider than its place, the size moves under the date (the bar is dropped)
// rather than being cut. Only a text too long on its own line is cut.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QWidget>
#include <string>

namespace sorven {

class OneLineLabel;

class DateSizeLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 4;
    // Between the date's and the size's line when they are two.
    static constexpr int lineSpacing = 2;

    DateSizeLabel(std::string dateLabel, std::string sizeLabel, QWidget* parent = nullptr);

    virtual void setupView();

    OneLineLabel* dateText() const { return date_; }
    OneLineLabel* separatorText() const { return separator_; }
    OneLineLabel* sizeText() const { return size_; }
    // Whether the date and the size share one line at `width`.
    bool fitsOneLine(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int oneLineWidth() const;
    int lineHeight() const;
    void relayout();

    std::string dateLabel_;
    std::string sizeLabel_;
    OneLineLabel* date_ = nullptr;
    OneLineLabel* separator_ = nullptr;
    OneLineLabel* size_ = nullptr;
    bool oneLine_ = true;
};

}  // namespace sorven
