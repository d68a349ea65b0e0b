// A one-line text field that, while it is not being edited, shows a text
// wider than itself cut at the end with an ellipsis, as a caption does;
// editing shows the whole text. Its text stays the whole text throughout.
//
// GUI thread only.
#pragma once

#include <QLineEdit>

namespace sorven {

class ElidingLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidingLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    // What the field shows while not edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorven
