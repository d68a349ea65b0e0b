// The caption under a library item: its date and its size separated by a
// bar, on one line in size 10, white at 70 %, as wide as its place allows
// and aligned to the leading edge; a caption too long for its place is cut.
//
// GUI thread only. Made with makeView (MakeView.h).
#pragma once

#include <QWidget>
#include <string>

namespace sorven {

class OneLineLabel;

class DateSizeLabel : public QWidget {
    Q_OBJECT
public:
    DateSizeLabel(std::string dateLabel, std::string sizeLabel, QWidget* parent = nullptr);

    virtual void setupView();

    OneLineLabel* dateText() const { return date_; }
    OneLineLabel* separatorText() const { return separator_; }
    OneLineLabel* sizeText() const { return size_; }

private:
    std::string dateLabel_;
    std::string sizeLabel_;
    OneLineLabel* date_ = nullptr;
    OneLineLabel* separator_ = nullptr;
    OneLineLabel* size_ = nullptr;
};

}  // namespace sorven
