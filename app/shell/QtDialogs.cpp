/*
 * Turns the shell's dialog descriptions into the dialog module's options, opens the resulting view
 * and hands the caller a small handle to it. Messages and progress dialogs take the same path: the
 * options are filled, DialogWireFrame builds the view, and present() titles, hosts and shows it.
 * The returned handle shares ownership of the view, and dismissing the dialog or moving its
 * progress goes through that handle.
 */
#include "app/shell/QtDialogs.h"

#include <QDialog>

#include "app/uikit/dialog/DialogWireFrame.h"

namespace sorven::shell {

namespace {

DialogButton button(const DialogChoice& choice) {
    // A primary choice becomes the module's own OK button only when it has no action, since that
    // button would lose it.
    if (choice.role == DialogChoice::Role::primary && !choice.action && choice.title == DialogButton::ok().title)
        return DialogButton::ok();
    DialogButton button;
    button.title = choice.title;
    button.action = choice.action;
    switch (choice.role) {
        case DialogChoice::Role::primary: button.role = DialogButton::Role::primary(); break;
        case DialogChoice::Role::cancel: button.role = DialogButton::Role::cancel(); break;
        // A normal choice sits beside the primary one: clear, with a white border.
        case DialogChoice::Role::normal:
            button.role = DialogButton::Role::normal(Color(0, 0, 0, 0), Color(1, 1, 1, 1));
            break;
    }
    return button;
}

class ModuleMessage final : public MessageDialog {
public:
    explicit ModuleMessage(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    void dismiss() override { view_->dismiss(); }

private:
    std::shared_ptr<DialogView> view_;
};

// The dialog module's view behind the shell's progress port.
class ModuleProgress final : public ProgressDialog {
public:
    explicit ModuleProgress(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    void setProgress(int percent) override {
        // A percentage outside 0 to 100 is dropped, not clamped: 101 leaves the bar where it was.
        if (percent >= 0 && percent <= 100) view_->setProgress(percent);
    }
    void dismiss() override { view_->dismiss(); }

private:
    std::shared_ptr<DialogView> view_;
};

void present(const std::shared_ptr<DialogView>& view, const std::string& title, QWidget* host) {
    // Window managers and tools find the dialog by its title.
    if (QDialog* dialog = view->dialog()) dialog->setWindowTitle(QString::fromStdString(title));
    view->setHost(host);
    view->show();
}

}  // namespace

std::shared_ptr<MessageDialog> QtDialogs::show(DialogMessage message) {
    DialogOptions options;
    options.title = message.title;
    // An empty text leaves the option unset instead of setting it to an empty string.
    if (!message.message.empty()) options.message = message.message;
    for (const auto& choice : message.choices) options.buttons.push_back(button(choice));
    auto view = DialogWireFrame::createModule(std::move(options));
    // The host is null until setParent() has run, and again once that window is destroyed.
    present(view, message.title, parent_);
    return std::make_shared<ModuleMessage>(std::move(view));
}

std::shared_ptr<ProgressDialog> QtDialogs::showProgress(const std::string& title) {
    DialogOptions options;
    options.title = title;
    options.progress = true;
    auto view = DialogWireFrame::createModule(std::move(options));
    present(view, title, parent_);
    return std::make_shared<ModuleProgress>(std::move(view));
}

}  // namespace sorven::shell
