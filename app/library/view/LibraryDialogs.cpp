/*
 * Creates a dialog view from the options, titles its window, shows it and returns a handle that
 * answers whether it is still showing.
 */
#include "app/library/view/LibraryDialogs.h"

#include <QDialog>

#include "app/uikit/dialog/DialogWireFrame.h"

namespace sorven::library {

namespace {

class LibraryShownDialog final : public ShownDialog {
public:
    // Shares ownership of the view, so isShowing() can be asked as long as the handle is held.
    explicit LibraryShownDialog(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    bool isShowing() const override { return view_->isShowing(); }

private:
    std::shared_ptr<DialogView> view_;
};

}  // namespace

std::shared_ptr<ShownDialog> LibraryDialogs::show(DialogOptions options) {
    // Read before the options are moved into the module.
    const auto title = QString::fromStdString(options.title.value_or(""));
    auto view = DialogWireFrame::createModule(std::move(options));
    if (QDialog* dialog = view->dialog()) dialog->setWindowTitle(title);
    view->show();
    return std::make_shared<LibraryShownDialog>(std::move(view));
}

}  // namespace sorven::library
