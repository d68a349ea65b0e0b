// One row of the keyboard-shortcuts window: the command's label and the
// recorder of its shortcut. The recorder is made by the first `setup` and
// stays bound to that name; later calls change only the label.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

class GlobalHotKeys;
class ShortcutRecorder;

class KeboardShortcutPreferenceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;

    KeboardShortcutPreferenceView(DefaultsStore& store, GlobalHotKeys* hotKeys, QWidget* parent = nullptr);
    void setupView();

    void setup(const QString& title, const std::string& shortcutName);

    QWidget* viewRecorderContainer() const { return viewRecorderContainer_; }
    QLabel* textFieldLabel() const { return textFieldLabel_; }
    ShortcutRecorder* keyboardRecorder() const { return keyboardRecorder_; }

private:
    DefaultsStore& store_;
    GlobalHotKeys* const hotKeys_;
    QWidget* viewRecorderContainer_ = nullptr;
    QLabel* textFieldLabel_ = nullptr;
    ShortcutRecorder* keyboardRecorder_ = nullptr;
};

}  // namespace sorven::account
