// The recorder of one global shortcut: a key-sequence field bound once, at
// creation, to a shortcut name. The first key combination typed into it
// (with Ctrl, Alt or Super, or a function key alone) is stored under the
// name at once; clearing it removes the shortcut; a combination the stored
// form cannot hold is refused and the field cleared. While it listens, the
// global grabs are suspended so the keys reach it.
//
// GUI thread only.
#pragma once

#include <QKeySequenceEdit>
#include <optional>
#include <string>

#include "app/account/presenter/KeyboardShortcuts.h"

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
public:
    ShortcutRecorder(DefaultsStore& store, std::string shortcutName, QWidget* parent = nullptr);

    const std::string& shortcutName() const { return shortcutName_; }

    // The stored form of a key combination, and back; nothing for keys
    // outside the table.
    static std::optional<StoredShortcut> storedShortcut(QKeyCombination combination);
    static std::optional<QKeyCombination> keyCombination(StoredShortcut shortcut);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void recorded(const QKeySequence& sequence);
    void showStored();

    DefaultsStore& store_;
    const std::string shortcutName_;
    bool suspending_ = false;
};

}  // namespace sorven::account
