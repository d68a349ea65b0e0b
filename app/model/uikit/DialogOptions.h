// Everything one dialog shows, given once when it is built: an optional
// picture, title and message, an optional progress bar, an optional
// single-line text field with its validation and change callback, and the
// buttons in display order. Toolkit-free, like DialogButton.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/uikit/DialogButton.h"

namespace sorven {

struct DialogOptions {
    // A file or Qt resource path (":/...") of the picture shown above the
    // title; nothing, or a path that loads no picture, hides the row.
    std::optional<std::string> image;
    std::optional<std::string> title;
    std::optional<std::string> message;
    // Shows a progress bar, indeterminate until the first accepted
    // `DialogView::setProgress`. With no buttons only the owner can close
    // the dialog.
    bool progress = false;
    std::vector<DialogButton> buttons;
    bool textField = false;
    std::optional<std::string> textFieldInitialValue;
    // Receives the field's text after every change.
    std::function<void(const std::string&)> textFieldUpdateCallback;
    // Enables the primary button while it answers true; nothing: always
    // valid. Asked on every change, not for the initial text.
    std::function<bool(const std::string&)> isTextFieldValid;
};

}  // namespace sorven
