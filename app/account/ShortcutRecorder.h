// The recorder of one global shortcut: a key-sequence field bound once, at
// creation, to a shortcut name. It shows the stored shortcut and records
// only when asked to, by a click or by Space or Return while it has the
// keyboard; being focused alone records nothing, so the keys of a window
// that just opened (Escape, Tab) reach the window. While recording, the
// first key combination (with Ctrl, Alt or Super, or a function key alone)
// is stored under the name at once; a combination the stored form cannot
// hold is refused and the stored one kept; Escape, or the keyboard going
// elsewhere, ends recording with the stored shortcut unchanged; Backspace
// or Delete removes the shortcut, as the field's clear button does. While
// it records, the global grabs it was handed are suspended so the keys reach
// it (none: the process has no global shortcuts to hold off).
//
// GUI thread only.
#pragma once

#include <QKeySequenceEdit>
#include <QPointer>
#include <optional>
#include <string>

#include "app/account/presenter/KeyboardShortcuts.h"

class QLineEdit;

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

class GlobalHotKeys;

class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
public:
    ShortcutRecorder(DefaultsStore& store, std::string shortcutName, GlobalHotKeys* hotKeys, QWidget* parent = nullptr);

    const std::string& shortcutName() const { return shortcutName_; }
    bool isRecording() const { return recording_; }
    void startRecording();

    // The stored form of a key combination, and back; nothing for keys
    // outside the table.
    static std::optional<StoredShortcut> storedShortcut(QKeyCombination combination);
    static std::optional<QKeyCombination> keyCombination(StoredShortcut shortcut);

    static constexpr const char* idlePrompt = "Click to record";
    static constexpr const char* recordingPrompt = "Type the shortcut";

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void recorded(const QKeySequence& sequence);
    void stopRecording();
    void showStored();

    DefaultsStore& store_;
    const std::string shortcutName_;
    // Guarded: the shell may end its grabs before this window goes.
    const QPointer<GlobalHotKeys> hotKeys_;
    QLineEdit* field_ = nullptr;
    bool recording_ = false;
    bool suspending_ = false;
};

}  // namespace sorven::account
