// Helpers of the shell's tests: a private settings folder per test process,
// recorded dialogs and plain menu items.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/model/shell/Dialogs.h"
#include "app/model/shell/MenuItem.h"
#include "support/TestSupport.h"

namespace sorven::test {

// Settings and library in a fresh folder; build constants configured.
class ShellSettingsHome {
public:
    ShellSettingsHome() {
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        configureConstantsForTests();
    }
    const std::filesystem::path& path() const { return home_.path(); }

private:
    TempDir home_;
};

class RecordedDialogs final : public shell::Dialogs {
public:
    struct Progress final : shell::ProgressDialog {
        void setProgress(int percent) override {
            if (percent >= 0 && percent <= 100) values.push_back(percent);
        }
        void dismiss() override { dismissed = true; }
        std::vector<int> values;
        bool dismissed = false;
    };

    struct Message final : shell::MessageDialog {
        void dismiss() override { dismissed = true; }
        bool dismissed = false;
    };

    std::shared_ptr<shell::MessageDialog> show(shell::DialogMessage message) override {
        // What the user would see at this moment: is a progress dialog still open?
        shownWhileProgressOpen.push_back(!progress.empty() && !progress.back()->dismissed);
        messages.push_back(std::move(message));
        shown.push_back(std::make_shared<Message>());
        return shown.back();
    }
    std::shared_ptr<shell::ProgressDialog> showProgress(const std::string& title) override {
        progressTitles.push_back(title);
        progress.push_back(std::make_shared<Progress>());
        return progress.back();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.title);
        return out;
    }

    std::vector<shell::DialogMessage> messages;
    // Each message's handle, in the same order.
    std::vector<std::shared_ptr<Message>> shown;
    std::vector<bool> shownWhileProgressOpen;
    std::vector<std::string> progressTitles;
    std::vector<std::shared_ptr<Progress>> progress;
};

class PlainMenuItem final : public shell::MenuItem {
public:
    void setEnabled(bool value) override { enabled = value; }
    bool isEnabled() const override { return enabled; }
    void setChecked(bool value) override { checked = value; }
    bool isChecked() const override { return checked; }
    void setVisible(bool value) override { visible = value; }
    bool enabled = true, checked = false, visible = true;
};

}  // namespace sorven::test
