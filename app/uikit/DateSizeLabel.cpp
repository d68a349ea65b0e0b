/*
 * Places three labels by hand, on one line or on two, depending on the width. The size hints and
 * heightForWidth tell the parent layout what each form needs, and relayout applies the same
 * fitsOneLine test to the actual width, so the announced height and the placement agree. Resizes
 * and font changes lead back to relayout.
 */
#include "app/uikit/DateSizeLabel.h"

#include <QEvent>
#include <algorithm>

#include "app/uikit/OneLineLabel.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

DateSizeLabel::DateSizeLabel(std::string dateLabel, std::string sizeLabel, QWidget* parent)
    : QWidget(parent), dateLabel_(std::move(dateLabel)), sizeLabel_(std::move(sizeLabel)) {}

void DateSizeLabel::setupView() {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag in the policy a parent layout would not ask for heightForWidth, and the
    // second line would get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QFont font = this->font();
    font.setPixelSize(style::dateSizeLabel.pixelSize);
    setFont(font);

    auto add = [&](const QString& text) {
        auto* label = new OneLineLabel(this);
        label->setTextColor(QColor::fromRgbF(1, 1, 1, 0.7f));
        label->setText(text);
        return label;
    };
    date_ = add(QString::fromStdString(dateLabel_));
    // Translated: some languages use another separator.
    separator_ = add(tr("|"));
    size_ = add(QString::fromStdString(sizeLabel_));
    relayout();
}

int DateSizeLabel::oneLineWidth() const {
    // The labels are null until setupView creates them; the three are made together, so testing
    // date_ covers all.
    if (!date_) return 0;
    // Widths of 60, 3 and 40 need 60 + 4 + 3 + 4 + 40 = 111; at 110 the size moves to the second
    // line.
    return date_->sizeHint().width() + spacing + separator_->sizeHint().width() + spacing + size_->sizeHint().width();
}

int DateSizeLabel::lineHeight() const { return date_ ? date_->sizeHint().height() : fontMetrics().height(); }

bool DateSizeLabel::fitsOneLine(int width) const { return width >= oneLineWidth(); }

QSize DateSizeLabel::sizeHint() const { return {oneLineWidth(), lineHeight()}; }

QSize DateSizeLabel::minimumSizeHint() const { return {0, lineHeight()}; }

int DateSizeLabel::heightForWidth(int width) const {
    return fitsOneLine(width) ? lineHeight() : 2 * lineHeight() + lineSpacing;
}

void DateSizeLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DateSizeLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        relayout();
    }
}

void DateSizeLabel::relayout() {
    // setFont in setupView can send a font change before the labels exist.
    if (!date_) return;
    const int height = lineHeight();
    const int available = width();
    const bool oneLine = fitsOneLine(available);
    const auto place = [&](OneLineLabel* label, int x, int y) {
        // A label gets its natural width, or what is left of the line if that is less, and never a
        // negative width.
        label->setGeometry(x, y, std::clamp(available - x, 0, label->sizeHint().width()), height);
    };
    if (oneLine) {
        place(date_, 0, 0);
        // QRect::right() is x + width - 1, so the 1 is added back to reach the true edge.
        place(separator_, date_->geometry().right() + 1 + spacing, 0);
        place(size_, separator_->geometry().right() + 1 + spacing, 0);
    } else {
        place(date_, 0, 0);
        place(size_, 0, height + lineSpacing);
    }
    separator_->setVisible(oneLine);
    // The height the layout gives depends on the number of lines.
    if (oneLine != oneLine_) {
        // Reported only when the form changes, since the parent may answer with a resize that
        // calls relayout again.
        oneLine_ = oneLine;
        updateGeometry();
    }
}

}  // namespace sorven
