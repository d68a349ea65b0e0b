#include "app/uikit/DateSizeLabel.h"

#include <QHBoxLayout>

#include "app/uikit/OneLineLabel.h"

namespace sorven {

DateSizeLabel::DateSizeLabel(std::string dateLabel, std::string sizeLabel, QWidget* parent)
    : QWidget(parent), dateLabel_(std::move(dateLabel)), sizeLabel_(std::move(sizeLabel)) {}

void DateSizeLabel::setupView() {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = this->font();
    font.setPixelSize(10);
    setFont(font);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto add = [&](const QString& text) {
        auto* label = new OneLineLabel(this);
        label->setTextColor(QColor::fromRgbF(1, 1, 1, 0.7f));
        label->setText(text);
        layout->addWidget(label);
        return label;
    };
    date_ = add(QString::fromStdString(dateLabel_));
    // Translated: some languages use another separator.
    separator_ = add(tr("|"));
    size_ = add(QString::fromStdString(sizeLabel_));
    layout->addStretch(1);
}

}  // namespace sorven
