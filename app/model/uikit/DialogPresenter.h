// Holds a dialog's content and fills its view when the view has been built;
// answers text changes by enabling the primary button and passing the text
// on. Toolkit-free: it talks to the view only through DialogViewInterface.
// Main thread only, like the view.
#pragma once

#include <string>

#include "app/model/uikit/DialogOptions.h"

namespace sorven {

// What the presenter asks of the dialog's view.
class DialogViewInterface {
public:
    virtual ~DialogViewInterface() = default;
    // Each row is hidden when given nothing.
    virtual void setImage(const std::optional<std::string>& image) = 0;
    virtual void setTitle(const std::optional<std::string>& title) = 0;
    virtual void setMessage(const std::optional<std::string>& message) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setTextField(bool visible, const std::optional<std::string>& initialValue) = 0;
    virtual void setupButtons(const std::vector<DialogButton>& buttons) = 0;
    // Sizes the dialog to its content once every row is set.
    virtual void fitToContent() = 0;
    // No effect without a primary button.
    virtual void setPrimaryButtonEnabled(bool enabled) = 0;
};

class DialogPresenter {
public:
    explicit DialogPresenter(DialogOptions options);

    // The view must outlive its use here; the view owns the presenter.
    void setView(DialogViewInterface* view) { view_ = view; }
    // Fills every row and builds the buttons; nothing without a view.
    void viewDidLoad();
    void textDidChange(const std::string& text);

    const DialogOptions& options() const { return options_; }

private:
    DialogOptions options_;
    DialogViewInterface* view_ = nullptr;
};

}  // namespace sorven
