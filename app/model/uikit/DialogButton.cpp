/*
 * Derives a button's colours from its role and, where the default button matters, from the whole
 * list it stands in. The look starts with the role's own colours, then replaces the background in
 * two cases.
 */
#include "app/model/uikit/DialogButton.h"

#include "app/model/uikit/Palette.h"

namespace sorven {

Color DialogButton::Role::backgroundColor() const {
    switch (kind) {
        case Kind::primary: return Palette::brand1();
        case Kind::cancel: return Palette::secondaryButtonBackground();
        case Kind::normal: break;
    }
    return background;
}

double DialogButton::Role::borderWidth() const { return kind == Kind::normal ? 1 : 0; }

Color DialogButton::Role::borderColor() const { return kind == Kind::normal ? border : Color{0, 0, 0, 0}; }

// Built on the first call and shared by all callers, who copy it to make changes.
const DialogButton& DialogButton::ok() {
    static const DialogButton button{"Ok", nullptr, Role::primary()};
    return button;
}

const DialogButton& DialogButton::cancel() {
    static const DialogButton button{"Cancel", nullptr, Role::cancel()};
    return button;
}

std::optional<std::size_t> DialogButton::defaultIndex(const std::vector<DialogButton>& buttons) {
    std::optional<std::size_t> primary, cancel;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The loop runs to the end without stopping, so a later match replaces an earlier one; the
        // same goes for cancel.
        if (buttons[i].role.kind == Kind::primary && !buttons[i].role.destructive) primary = i;
        if (buttons[i].role.kind == Kind::cancel) cancel = i;
    }
    return primary ? primary : cancel;
}

DialogButton::Look DialogButton::look(const std::vector<DialogButton>& buttons, std::size_t index) {
    // An index past the end throws std::out_of_range here.
    const Role& role = buttons.at(index).role;
    Look look{role.backgroundColor(), role.borderColor(), role.borderWidth()};
    // With a destructive primary and a cancel button, the default index is the cancel one, so
    // cancel gets the brand fill; beside a plain primary it keeps its secondary fill.
    if (role.kind == Kind::primary && role.destructive)
        look.background = Palette::destructive();
    else if (role.kind == Kind::cancel && defaultIndex(buttons) == index)
        look.background = Palette::brand1();
    return look;
}

}  // namespace sorven
