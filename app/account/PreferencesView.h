// The keyboard-shortcuts window's content: one row per scene shortcut, set
// up every time it is about to show (after the first time that only
// rewrites the labels). Escape closes the window, unless a recorder is
// recording: then it only ends the recording.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <array>

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

class GlobalHotKeys;
class KeboardShortcutPreferenceView;

class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // `hotKeys`: the global shortcuts a recorder holds off while it records
    // (none where the process has none).
    PreferencesView(DefaultsStore& store, GlobalHotKeys* hotKeys, QWidget* parent = nullptr);
    void setupView();

    void setupShortcutRows();
    // In the order of the shortcut table: scenes 1 to 10, previous, next.
    const std::array<KeboardShortcutPreferenceView*, 12>& rows() const { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DefaultsStore& store_;
    GlobalHotKeys* const hotKeys_;
    std::array<KeboardShortcutPreferenceView*, 12> rows_{};
};

// Builds the window "Keyboard Shortcuts" around a PreferencesView; it is
// returned without being shown.
struct PreferencesWireFrame {
    static PreferencesView* createModule(DefaultsStore& store, GlobalHotKeys* hotKeys);
    static QWidget* createWindow(DefaultsStore& store, GlobalHotKeys* hotKeys);
};

}  // namespace sorven::account
