/*
 * Assembles a dialog from its options: the presenter takes them, the view takes the presenter, and
 * createError goes through createModule too.
 */
#include "app/uikit/dialog/DialogWireFrame.h"

#include <utility>

namespace sorven {

std::shared_ptr<DialogView> DialogWireFrame::createModule(DialogOptions options) {
    auto view = std::make_shared<DialogView>(std::make_unique<DialogPresenter>(std::move(options)));
    // shared_from_this() works only once a shared_ptr owns the view, hence after make_shared.
    view->setupView();
    return view;
}

std::shared_ptr<DialogView> DialogWireFrame::createError(std::string title, std::string message) {
    DialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.buttons = {DialogButton::ok()};
    return createModule(std::move(options));
}

}  // namespace sorven
