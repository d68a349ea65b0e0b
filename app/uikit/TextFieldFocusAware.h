// A single-line text field that tells whether the user is editing in it:
// `isFirstResponderSubject` sends true once when editing begins (the field
// takes the keyboard focus) and false once when it ends (Return, Enter or
// the focus leaving), never twice in a row. Nothing is replayed: a late
// subscriber reads `isFirstResponder()`.
//
// GUI thread only. Made with make<TextFieldFocusAware>() (MakeView.h).
#pragma once

#include <QLineEdit>

#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class TextFieldFocusAware : public QLineEdit {
    Q_OBJECT
public:
    explicit TextFieldFocusAware(QWidget* parent = nullptr);

    virtual void setupView();

    bool isFirstResponder() const { return isFirstResponder_; }
    const PassthroughSubject<bool>& isFirstResponderSubject() const { return isFirstResponderSubject_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setEditing(bool editing);

    bool isFirstResponder_ = false;
    PassthroughSubject<bool> isFirstResponderSubject_;
};

}  // namespace sorven
