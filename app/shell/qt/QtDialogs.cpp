/*
 * Writes dialog titles to the log as warnings instead of showing them; progress requests get a
 * non-null object whose updates and dismissal do nothing.
 */
#include "app/shell/qt/QtDialogs.h"

#include "kit/core/Log.h"

namespace sorven::shell {

namespace {
class LoggedProgress final : public ProgressDialog {
public:
    void setProgress(int) override {}
    void dismiss() override {}
};
}  // namespace

void QtDialogs::show(DialogMessage message) { Log::warning("dialog: " + message.title); }

std::shared_ptr<ProgressDialog> QtDialogs::showProgress(const std::string& title) {
    Log::warning("dialog: " + title);
    return std::make_shared<LoggedProgress>();
}

}  // namespace sorven::shell
