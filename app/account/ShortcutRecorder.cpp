#include "app/account/ShortcutRecorder.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "app/account/GlobalHotKeys.h"

namespace sorven::account {

namespace {

// Qt's keys outside Latin-1 against X key symbols.
struct SpecialKey {
    Qt::Key key;
    std::uint32_t keySymbol;
};
constexpr SpecialKey specialKeys[] = {
    {Qt::Key_Return, 0xff0d},   {Qt::Key_Enter, 0xff0d},  {Qt::Key_Tab, 0xff09},  {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Escape, 0xff1b},   {Qt::Key_Delete, 0xffff}, {Qt::Key_Home, 0xff50}, {Qt::Key_Left, 0xff51},
    {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},  {Qt::Key_Down, 0xff54}, {Qt::Key_PageUp, 0xff55},
    {Qt::Key_PageDown, 0xff56}, {Qt::Key_End, 0xff57},
};

std::optional<std::uint32_t> keySymbolOf(Qt::Key key, bool keypad) {
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return 0xffb0 + static_cast<std::uint32_t>(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);
    for (const auto& special : specialKeys)
        if (special.key == key) return special.keySymbol;
    // Latin-1 keys: Qt names them by their upper-case character.
    if (key >= 0x20 && key <= 0x7e) return static_cast<std::uint32_t>(key);
    return std::nullopt;
}

}  // namespace

ShortcutRecorder::ShortcutRecorder(DefaultsStore& store, std::string shortcutName, GlobalHotKeys* hotKeys,
                                   QWidget* parent)
    : QKeySequenceEdit(parent), store_(store), shortcutName_(std::move(shortcutName)), hotKeys_(hotKeys) {
    setObjectName(QString::fromStdString("recorder-" + shortcutName_));
    setClearButtonEnabled(true);
    // The text the field shows; a click on it asks for a recording.
    field_ = findChild<QLineEdit*>();
    if (field_) field_->installEventFilter(this);
    showStored();
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, &ShortcutRecorder::recorded);
}

std::optional<StoredShortcut> ShortcutRecorder::storedShortcut(QKeyCombination combination) {
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const auto symbol = keySymbolOf(combination.key(), modifiers.testFlag(Qt::KeypadModifier));
    if (!symbol) return std::nullopt;
    const auto code = shortcuts::keyCode(*symbol);
    if (!code) return std::nullopt;
    const DesktopModifiers held{modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::AltModifier),
                                modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::MetaModifier)};
    const bool functionKey = combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F12;
    // A plain or shifted key held by a global grab would be taken from
    // every other application's typing.
    if (!held.control && !held.alt && !held.super && !functionKey) return std::nullopt;
    return StoredShortcut{*code, shortcuts::modifierFlags(held)};
}

std::optional<QKeyCombination> ShortcutRecorder::keyCombination(StoredShortcut shortcut) {
    const auto symbol = shortcuts::keySymbol(shortcut.keyCode);
    if (!symbol) return std::nullopt;
    Qt::Key key{};
    Qt::KeyboardModifiers modifiers;
    if (*symbol >= 0xffb0 && *symbol <= 0xffb9) {
        key = static_cast<Qt::Key>(Qt::Key_0 + (*symbol - 0xffb0));
        modifiers |= Qt::KeypadModifier;
    } else if (*symbol >= 0xffbe && *symbol <= 0xffc9) {
        key = static_cast<Qt::Key>(Qt::Key_F1 + (*symbol - 0xffbe));
    } else if (*symbol < 0x80) {
        const char c = static_cast<char>(*symbol);
        key = static_cast<Qt::Key>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    } else {
        for (const auto& special : specialKeys)
            if (special.keySymbol == *symbol) {
                key = special.key;
                break;
            }
    }
    const DesktopModifiers held = shortcuts::desktopModifiers(shortcut.modifiers);
    if (held.control) modifiers |= Qt::ControlModifier;
    if (held.alt) modifiers |= Qt::AltModifier;
    if (held.shift) modifiers |= Qt::ShiftModifier;
    if (held.super) modifiers |= Qt::MetaModifier;
    return QKeyCombination(modifiers, key);
}

void ShortcutRecorder::showStored() {
    const QSignalBlocker quiet(this);
    const auto stored = shortcuts::load(store_, shortcutName_);
    const auto combination = stored ? keyCombination(*stored) : std::nullopt;
    setKeySequence(combination ? QKeySequence(*combination) : QKeySequence());
    if (field_) field_->setPlaceholderText(idlePrompt);
}

void ShortcutRecorder::startRecording() {
    if (recording_) return;
    recording_ = true;
    if (!suspending_)
        if (hotKeys_) hotKeys_->suspend(), suspending_ = true;
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    // The stored shortcut stays until another one is typed; the field only
    // shows that it listens. Emptied quietly: an empty field is otherwise
    // the clear button's doing.
    if (field_) {
        const QSignalBlocker quiet(field_);
        field_->clear();
        field_->setPlaceholderText(recordingPrompt);
    }
}

void ShortcutRecorder::stopRecording() {
    recording_ = false;
    if (suspending_) {
        suspending_ = false;
        if (hotKeys_) hotKeys_->resume();
    }
    showStored();
}

void ShortcutRecorder::recorded(const QKeySequence& sequence) {
    // The field's clear button, or a sequence set from outside.
    if (sequence.isEmpty())
        shortcuts::store(store_, shortcutName_, std::nullopt);
    else if (const auto shortcut = storedShortcut(sequence[0]))
        shortcuts::store(store_, shortcutName_, *shortcut);
    // Once the field's own change is over, it shows what is stored.
    QTimer::singleShot(0, this, [this] { recording_ ? stopRecording() : showStored(); });
}

bool ShortcutRecorder::event(QEvent* event) {
    // Only while it records are the keys all the field's; otherwise the
    // window's own shortcuts keep working.
    if (!recording_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::Shortcut))
        return QWidget::event(event);
    return QKeySequenceEdit::event(event);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        startRecording();
        return true;
    }
    return QKeySequenceEdit::eventFilter(watched, event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!recording_) {
        // Space or Return asks for a recording; every other key (Escape
        // to close, Tab to move on) is the window's.
        if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            startRecording();
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    event->accept();
    if (plain && key == Qt::Key_Escape) return stopRecording();
    if (plain && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        shortcuts::store(store_, shortcutName_, std::nullopt);
        return stopRecording();
    }
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_unknown: return;  // the key itself is still to come
        default: break;
    }
    // The field reads the combination as it always does (shifted symbols
    // included); what it announces on the way is no change of the shortcut.
    {
        const QSignalBlocker quiet(this);
        QKeySequenceEdit::keyPressEvent(event);
    }
    const QKeySequence typed = keySequence();
    // One combination is a shortcut: recording ends with it.
    if (!typed.isEmpty())
        if (const auto shortcut = storedShortcut(typed[0])) shortcuts::store(store_, shortcutName_, *shortcut);
    stopRecording();
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event) {
    // The field would wait a second for more keys; the first combination
    // was the whole shortcut.
    if (recording_)
        event->accept();
    else
        event->ignore();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    QKeySequenceEdit::focusOutEvent(event);
    if (recording_) stopRecording();
}

}  // namespace sorven::account
