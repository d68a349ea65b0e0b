// The main window's keyboard shortcuts as a pure decision: a key press and
// what the window shows (live or not, which panel is open, where the focus
// is) give whether the press is taken from the window and which action it
// asks for. The shortcuts are not menu items: every key press of the
// application passes here before any window or menu sees it.
//
// Modifiers are named as on this platform's keyboards: Ctrl is the
// command modifier of the shortcuts, Meta the secondary one, Alt makes
// every key pass. Letters are the key's own upper-case letter, so they
// follow the keyboard layout.
//
// No state and no Qt; called on the main loop by the view's key filter.
#pragma once

#include <cstdint>
#include <optional>

namespace sorven::mainscreen {

struct KeyModifiers {
    bool ctrl = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

enum class ShortcutKey : std::uint8_t { other, returnKey, space, deleteKey, escape, downArrow, upArrow };

struct ShortcutKeyPress {
    KeyModifiers modifiers;
    ShortcutKey key = ShortcutKey::other;
    // The key's upper-case letter or digit; 0 for a key without one.
    char32_t character = 0;
    // A held key's automatic repeat.
    bool autoRepeat = false;
};

// Where the keyboard focus is, as far as the shortcuts care.
enum class ShortcutFocus : std::uint8_t {
    // Another window, no focus at all, or the main window itself rather
    // than one of its views.
    elsewhere,
    // A text field, text view or web page: it keeps its keys.
    textInput,
    // A view of the main window.
    mainWindow,
    // The scenes strip of the main window.
    scenesStrip,
};

// The panels over the canvas that the view shows.
struct OpenPanels {
    bool cameraDrawer = false;
    bool imageEditor = false;
    bool textEditor = false;
    bool filterDrawer = false;
    bool screenShareDrawer = false;
    // The text editor's layer is being typed into.
    bool editingText = false;
};

struct ShortcutContext {
    // The timeline shows the program: neither recording nor replaying.
    bool live = true;
    bool hasPresenter = true;
    OpenPanels panels;
    bool microphoneAvailable = false;
    ShortcutFocus focus = ShortcutFocus::elsewhere;
};

enum class ShortcutAction : std::uint8_t {
    none,
    // The canvas toolbar's buttons.
    toggleBlur,
    cameraDrawer,
    screenShareDrawer,
    filterDrawer,
    imageEditor,
    textEditor,
    developerWindow,
    toggleMicrophoneMute,
    // The standard edit actions, for the focused view.
    selectAll,
    copy,
    paste,
    cut,
    undo,
    redo,
    // The layer editors.
    copyImageLayer,
    pasteImageLayer,
    copyTextLayer,
    pasteTextLayer,
    commitImageLayers,
    commitTextLayers,
    deleteImageLayer,
    deleteTextLayer,
    // Escape closes one panel.
    closeCameraDrawer,
    closeImageEditor,
    closeTextEditor,
    closeFilterDrawer,
    closeScreenShareDrawer,
    // The camera drawer's phone lens.
    nextLens,
    previousLens,
    removeCurrentScene,
    selectScene,
};

struct ShortcutDecision {
    // Taken from the window: nothing else sees the press.
    bool consumed = false;
    ShortcutAction action = ShortcutAction::none;
    // For selectScene: 0 for the first scene.
    int sceneIndex = -1;

    friend bool operator==(const ShortcutDecision&, const ShortcutDecision&) = default;
};

ShortcutDecision decideShortcut(const ShortcutKeyPress& press, const ShortcutContext& context);

// Whether one key event reaches the filter a second time (as a press the
// focused view ignored does on its way up to the window): such a second
// arrival within five seconds passes untouched. A new press is a new
// event; a release ends the press it belongs to.
class RepeatedKeyGuard {
public:
    // What makes one delivered press the same as another.
    struct Identity {
        const void* event = nullptr;
        std::uint64_t timestamp = 0;
        int key = 0;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    static constexpr double window = 5.0;

    // `now` in seconds; remembers the press in every case.
    bool isRepeated(const Identity& press, double now);
    void released() { last_.reset(); }

private:
    struct Seen {
        Identity identity;
        double at = 0;
    };
    std::optional<Seen> last_;
};

}  // namespace sorven::mainscreen
