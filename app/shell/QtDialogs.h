// The shell's dialogs on the desktop, drawn by the application's dialog
// module, each window-modal over the main window: they are about the
// application as a whole, whichever window is active.
//
// GUI thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/model/shell/Dialogs.h"

namespace sorven::shell {

class QtDialogs final : public Dialogs {
public:
    // Dialogs open over `parent` once it is set (the main window).
    void setParent(QWidget* parent) { parent_ = parent; }
    std::shared_ptr<MessageDialog> show(DialogMessage message) override;
    std::shared_ptr<ProgressDialog> showProgress(const std::string& title) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace sorven::shell
