/*
 * Hands the stored options to the view once it is built, then answers each edit of the text. The
 * view has to be set before viewDidLoad, which otherwise returns without filling anything and does
 * not run again by itself.
 */
#include "app/model/uikit/DialogPresenter.h"

#include <utility>

namespace sorven {

DialogPresenter::DialogPresenter(DialogOptions options) : options_(std::move(options)) {}

void DialogPresenter::viewDidLoad() {
    if (!view_) return;
    view_->setImage(options_.image);
    view_->setTitle(options_.title);
    view_->setMessage(options_.message);
    view_->setProgressVisible(options_.progress);
    view_->setTextField(options_.textField, options_.textFieldInitialValue);
    view_->setupButtons(options_.buttons);
    // Has to come last, since the size depends on the rows and buttons set above.
    view_->fitToContent();
}

void DialogPresenter::textDidChange(const std::string& text) {
    // Testing for a validator first avoids calling an empty std::function, which would throw.
    if (view_) view_->setPrimaryButtonEnabled(!options_.isTextFieldValid || options_.isTextFieldValid(text));
    // Runs for text the validator refused too, and also without a view.
    if (options_.textFieldUpdateCallback) options_.textFieldUpdateCallback(text);
}

}  // namespace sorven
