// The application's single-line text field for forms: no frame of its own
// but the shared outline (FieldOutline.h), 12 points of room left and right
// and 6 above and below, text in the palette's foreground 1. The text lives
// with the caller: every edit is written through the binding, and
// `refresh()` shows what the binding holds after the caller changed it.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QLineEdit>
#include <string>

#include "app/model/uikit/Binding.h"

namespace sorven {

class SorvenTextField : public QLineEdit {
    Q_OBJECT
public:
    SorvenTextField(std::string placeholder, Binding<std::string> text, QWidget* parent = nullptr);

    virtual void setupView();
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string placeholder_;
    Binding<std::string> text_;
};

// The plain look both form fields give their editor: no frame, a clear
// background and the palette's foreground 1.
void styleFormFieldEditor(QLineEdit& editor);

}  // namespace sorven
