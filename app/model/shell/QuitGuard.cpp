/*
 * Two flags drive the answers: asking_ is true while the question waits, and confirmed_, once set,
 * stays set and lets every later quit through.
 */
#include "app/model/shell/QuitGuard.h"

#include <memory>

namespace sorven::shell {

QuitGuard::QuitGuard(Environment environment) : e_(std::move(environment)) {}

bool QuitGuard::shouldQuit() {
    // Without an export check or dialogs there is no way to ask, so the quit is allowed.
    if (confirmed_ || !e_.isExporting || !e_.isExporting() || !e_.dialogs) return true;
    if (asking_) return false;
    asking_ = true;
    if (e_.showMainWindow) e_.showMainWindow();
    DialogMessage question;
    question.title = questionTitle;
    question.message = questionMessage;
    question.choices = {DialogChoice{quitTitle, DialogChoice::Role::normal,
                                     [this] {
                                         // Both flags change before quit() runs, so a shouldQuit()
                                         // called from inside it already answers true.
                                         asking_ = false;
                                         confirmed_ = true;
                                         if (e_.quit) e_.quit();
                                     }},
                        DialogChoice{cancelTitle, DialogChoice::Role::cancel, [this] { asking_ = false; }}};
    question_ = e_.dialogs->show(std::move(question));
    return false;
}

void QuitGuard::quitWithoutAsking() {
    confirmed_ = true;
    exportEnded();
    if (e_.quit) e_.quit();
}

void QuitGuard::exportEnded() {
    // An answered question has cleared asking_, so only an open one is dismissed.
    if (!asking_) return;
    asking_ = false;
    if (auto question = std::move(question_)) question->dismiss();
}

}  // namespace sorven::shell
