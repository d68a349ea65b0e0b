// A caption that always stays on one line: line breaks show as spaces and
// text wider than the label is cut with an ellipsis. It asks for the width
// of its whole text but may be squeezed to nothing. GUI thread only.
#pragma once

#include <QColor>
#include <QWidget>

namespace sorven {

class OneLineLabel : public QWidget {
    Q_OBJECT
public:
    explicit OneLineLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QColor color_;
};

}  // namespace sorven
