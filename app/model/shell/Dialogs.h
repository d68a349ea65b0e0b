// What the shell asks of the desktop's dialogs: a message with its buttons,
// which the caller may close when what it asks about is over, and a
// progress dialog without buttons that the caller moves and closes.
// The application draws them with its dialog module; tests record them.
//
// Main loop only, like every window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorven::shell {

struct DialogChoice {
    // The cancel choice is also what Escape and closing the dialog answer.
    enum class Role { primary, normal, cancel };
    std::string title;
    Role role = Role::primary;
    std::function<void()> action;

    static DialogChoice ok() { return DialogChoice{"Ok", Role::primary, nullptr}; }
};

struct DialogMessage {
    std::string title;
    std::string message;
    std::vector<DialogChoice> choices{DialogChoice::ok()};
};

// A message on screen, which its owner may close before the user answers.
class MessageDialog {
public:
    virtual ~MessageDialog() = default;
    // Closes without running any choice's action.
    virtual void dismiss() = 0;
};

class ProgressDialog {
public:
    virtual ~ProgressDialog() = default;
    // Whole percent, 0...100; anything else is ignored.
    virtual void setProgress(int percent) = 0;
    virtual void dismiss() = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shown at once; never null.
    virtual std::shared_ptr<MessageDialog> show(DialogMessage message) = 0;
    virtual std::shared_ptr<ProgressDialog> showProgress(const std::string& title) = 0;
};

}  // namespace sorven::shell
