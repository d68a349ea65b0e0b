/*
 * Derives a button's colours and border from its role's kind, and hands out the shared Ok and
 * Cancel buttons.
 */
#include "app/uikit/model/DialogButton.h"

namespace sorven {

Color DialogButton::Role::backgroundColor() const {
    switch (kind) {
        case Kind::primary: return Color::brand1();
        case Kind::cancel: return Color::secondaryButtonBackground();
        // Only a normal role uses its own stored background.
        case Kind::normal: break;
    }
    return background;
}

double DialogButton::Role::borderWidth() const { return kind == Kind::normal ? 1 : 0; }

Color DialogButton::Role::borderColor() const { return kind == Kind::normal ? border : Color{0, 0, 0, 0}; }

const DialogButton& DialogButton::ok() {
    // Built on the first call and shared; its action is null, so copy it to attach one.
    static const DialogButton button{"Ok", nullptr, Role::primary()};
    return button;
}

const DialogButton& DialogButton::cancel() {
    static const DialogButton button{"Cancel", nullptr, Role::cancel()};
    return button;
}

}  // namespace sorven
