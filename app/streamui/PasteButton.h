// The small "Paste" button beside a form field: the clipboard's text, with
// its line feeds removed, replaces the bound text (it does not insert at
// the cursor). Without text on the clipboard nothing changes. Its look:
// size 11 text, 12 points of room left and right and 7 above and below, a
// plate of radius 4 in the secondary button background, 20 % darker while
// pressed.
//
// GUI thread only. Made with make<PasteButton>(binding, parent).
#pragma once

#include <QPushButton>
#include <functional>
#include <string>

#include "app/model/uikit/Binding.h"

namespace sorven::streamui {

class PasteButton : public QPushButton {
    Q_OBJECT
public:
    explicit PasteButton(Binding<std::string> text, QWidget* parent = nullptr);
    virtual void setupView();
    // Called after a paste changed the bound text, so the field shows it.
    void setPasted(std::function<void()> pasted) { pasted_ = std::move(pasted); }
    void paste();

    // The style sheet of the look above.
    static QString styleSheet();

private:
    Binding<std::string> text_;
    std::function<void()> pasted_;
};

}  // namespace sorven::streamui
