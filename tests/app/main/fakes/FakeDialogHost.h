// Dialogs for tests: records what each one showed and stays "showing"
// until the test presses one of its buttons (running its action, as a
// click does) or dismisses it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/shared/DialogHost.h"

namespace sorven::mainscreen {

class FakeDialog final : public ShownDialog {
public:
    explicit FakeDialog(DialogOptions options) : options(std::move(options)) {}
    bool isShowing() const override { return showing; }

    std::vector<std::string> buttonTitles() const {
        std::vector<std::string> titles;
        for (const auto& button : options.buttons) titles.push_back(button.title);
        return titles;
    }
    // Runs the button's action and closes the dialog; false when it has no such button.
    bool press(const std::string& title) {
        for (const auto& button : options.buttons) {
            if (button.title != title) continue;
            showing = false;
            if (button.action) button.action();
            return true;
        }
        return false;
    }
    void dismiss() { showing = false; }

    DialogOptions options;
    bool showing = true;
};

class FakeDialogHost final : public DialogHost {
public:
    std::shared_ptr<ShownDialog> show(DialogOptions options) override {
        shown.push_back(std::make_shared<FakeDialog>(std::move(options)));
        return shown.back();
    }
    FakeDialog* last() const { return shown.empty() ? nullptr : shown.back().get(); }

    std::vector<std::shared_ptr<FakeDialog>> shown;
};

}  // namespace sorven::mainscreen
