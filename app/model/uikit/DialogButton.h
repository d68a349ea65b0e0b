// One button of a dialog: its title, what it runs when clicked (before the
// dialog closes) and its role, which fixes its colours and the key that
// answers it: the primary button takes Return, the cancel button Escape.
// Plain value, free of the toolkit, so presenters can build dialogs through
// a port and test what they asked for headless.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Color.h"

namespace sorven {

struct DialogButton {
    enum class Kind { normal, primary, cancel };

    struct Role {
        Kind kind = Kind::normal;
        // Only a normal button carries colours of its own; the other two
        // take theirs from the palette.
        Color background;
        Color border;
        // A primary answer that loses something for good: it looks primary,
        // but the keyboard starts on Cancel and Return does not give it.
        bool destructive = false;

        static Role normal(Color background, Color border) { return {Kind::normal, background, border}; }
        static Role primary() { return {Kind::primary, {}, {}}; }
        static Role destructivePrimary() { return {Kind::primary, {}, {}, true}; }
        static Role cancel() { return {Kind::cancel, {}, {}}; }

        Color backgroundColor() const;
        // 1 point for a normal button, none for the others.
        double borderWidth() const;
        Color borderColor() const;
    };

    std::string title;
    // Nothing: the button only closes the dialog.
    std::function<void()> action;
    Role role;

    // "Ok" (primary) and "Cancel" (cancel), neither with an action.
    static const DialogButton& ok();
    static const DialogButton& cancel();

    // The button the keyboard starts on, which Space and Return answer: the
    // primary one (the last) unless it is destructive, else the cancel one;
    // never a normal button, so a question whose other answer loses
    // something starts on Cancel. Nothing without either.
    static std::optional<std::size_t> defaultIndex(const std::vector<DialogButton>& buttons);

    // How button `index` of `buttons` is painted. The one the keyboard
    // starts on looks like the default: a destructive question's Cancel is
    // filled as a primary button is, and its destructive answer is filled
    // with the destructive colour, so nothing suggests Return gives it.
    struct Look {
        Color background;
        Color border;
        double borderWidth = 0;
    };
    static Look look(const std::vector<DialogButton>& buttons, std::size_t index);
};

}  // namespace sorven
