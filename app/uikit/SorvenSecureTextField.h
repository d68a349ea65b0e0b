// The password field of the application's forms: the text masked or in
// clear, with an eye button after it that switches between the two (its
// symbol is "eye.slash" while masked, "eye" while clear; its accessible
// name "Show Text" or "Hide Text"), inside the same
// outline and room as SorvenTextField. The text and the masked flag live
// with the caller: edits and switches are written through the bindings,
// and `refresh()` shows what the bindings hold after the caller changed
// them.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include "app/model/uikit/Binding.h"

namespace sorven {

class SorvenSecureTextField : public QWidget {
    Q_OBJECT
public:
    SorvenSecureTextField(std::string placeholder, Binding<std::string> text, Binding<bool> isSecured,
                          QWidget* parent = nullptr);

    virtual void setupView();
    void refresh();

    QLineEdit* editor() const { return editor_; }
    QAbstractButton* eyeButton() const { return eye_; }
    // The system symbol the eye shows now.
    std::string symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string placeholder_;
    Binding<std::string> text_;
    Binding<bool> isSecured_;
    QLineEdit* editor_ = nullptr;
    QAbstractButton* eye_ = nullptr;
};

}  // namespace sorven
