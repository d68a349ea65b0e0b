/*
 * Turns one key press, together with what the window shows, into a decision. decideShortcut sorts
 * the press by its modifiers and hands it to one of three tables: Ctrl with Shift, Ctrl alone, or
 * neither; the last falls through to the scene digits. A decision has three forms: passed on,
 * taken with an action, or taken with none, which swallows the key. The tables keep no state, so
 * the order of their tests is what settles conflicts. RepeatedKeyGuard stands apart and remembers
 * the last press it was shown.
 */
#include "app/main/presenter/MainKeyboardShortcuts.h"

namespace sorven::mainscreen {

namespace {

ShortcutDecision pass() { return {}; }
// Called without an action, the key is kept from the window and nothing happens. sceneIndex stays
// at -1 until digitShortcut sets it.
ShortcutDecision take(ShortcutAction action = ShortcutAction::none) { return {true, action}; }

// The canvas toolbar's shortcuts act only on the live program; off it they
// still keep the key from the window.
ShortcutDecision takeWhileLive(const ShortcutContext& context, ShortcutAction action) {
    // While a recording replays, Ctrl+Shift+B therefore gives consumed with action none, not a
    // passed key.
    return take(context.live && context.hasPresenter ? action : ShortcutAction::none);
}

ShortcutDecision ctrlShiftShortcut(const ShortcutKeyPress& press, const ShortcutContext& context) {
    switch (press.character) {
        case U'B': return takeWhileLive(context, ShortcutAction::toggleBlur);
        case U'C': return takeWhileLive(context, ShortcutAction::cameraDrawer);
        case U'S': return takeWhileLive(context, ShortcutAction::screenShareDrawer);
        case U'F': return takeWhileLive(context, ShortcutAction::filterDrawer);
        case U'I': return takeWhileLive(context, ShortcutAction::imageEditor);
        case U'T': return takeWhileLive(context, ShortcutAction::textEditor);
        case U'D': return take(ShortcutAction::developerWindow);
        case U'M':
            // Without a microphone the key is still taken, so it can't trigger something else in
            // the window.
            return take(context.microphoneAvailable ? ShortcutAction::toggleMicrophoneMute : ShortcutAction::none);
        case U'Z': return take(ShortcutAction::redo);
        default: return pass();
    }
}

// Copy and paste act on the open editor's layer, unless a text layer is
// being typed into: then they are the text's own.
ShortcutDecision layerOrText(const ShortcutContext& context, ShortcutAction image, ShortcutAction text,
                             ShortcutAction standard) {
    // The image editor is asked first, so it wins if both editors are flagged open.
    if (context.panels.imageEditor) return take(image);
    if (context.panels.textEditor && !context.panels.editingText) return take(text);
    return take(standard);
}

ShortcutDecision ctrlShortcut(const ShortcutKeyPress& press, const ShortcutContext& context) {
    switch (press.character) {
        case U'A': return take(ShortcutAction::selectAll);
        case U'C':
            return layerOrText(context, ShortcutAction::copyImageLayer, ShortcutAction::copyTextLayer,
                               ShortcutAction::copy);
        case U'V':
            return layerOrText(context, ShortcutAction::pasteImageLayer, ShortcutAction::pasteTextLayer,
                               ShortcutAction::paste);
        case U'X': return take(ShortcutAction::cut);
        case U'Z': return take(ShortcutAction::undo);
        default: break;
    }
    // Ctrl with a digit or an unlisted letter leaves here too, so it never selects a scene.
    if (press.key != ShortcutKey::deleteKey) return pass();
    // Removing a scene needs the live program; off it the key does nothing.
    if (!context.live || !context.hasPresenter) return take();
    // On the live program a Ctrl+Delete outside the strip goes on to the focused view, which may
    // have its own use for it.
    if (context.focus != ShortcutFocus::scenesStrip) return pass();
    return take(ShortcutAction::removeCurrentScene);
}

// "1" is the first scene, "0" the tenth; the presenter ignores a scene the
// project does not have.
ShortcutDecision digitShortcut(const ShortcutKeyPress& press, const ShortcutContext& context) {
    // A key without a character has 0 here and fails the range test, so the subtraction below only
    // sees digits.
    if (press.character < U'0' || press.character > U'9') return pass();
    if (!context.hasPresenter) return take();
    ShortcutDecision decision = take(ShortcutAction::selectScene);
    // '1' gives 0, '9' gives 8, and '0' is set apart as 9, since subtracting '1' from it would go
    // below zero.
    decision.sceneIndex = press.character == U'0' ? 9 : static_cast<int>(press.character - U'1');
    return decision;
}

ShortcutDecision takeWithPresenter(const ShortcutContext& context, ShortcutAction action) {
    return take(context.hasPresenter ? action : ShortcutAction::none);
}

// Shift alone and Meta alone also lead here, because decideShortcut looks at them only together
// with Ctrl.
ShortcutDecision plainShortcut(const ShortcutKeyPress& press, const ShortcutContext& context) {
    // Must come before the tables: otherwise a digit or Delete typed into a text field would
    // switch scenes or remove a layer.
    if (context.focus == ShortcutFocus::elsewhere || context.focus == ShortcutFocus::textInput) return pass();
    switch (press.key) {
        case ShortcutKey::returnKey:
            if (context.panels.imageEditor) return take(ShortcutAction::commitImageLayers);
            if (context.panels.textEditor) return take(ShortcutAction::commitTextLayers);
            return take();
        case ShortcutKey::deleteKey:
            if (context.panels.imageEditor) return take(ShortcutAction::deleteImageLayer);
            if (context.panels.textEditor) return take(ShortcutAction::deleteTextLayer);
            // With no editor open, Delete goes on to digitShortcut, which passes it as it is no
            // digit.
            break;
        case ShortcutKey::escape:
            // One panel a press, the one in front first.
            if (context.panels.cameraDrawer) return takeWithPresenter(context, ShortcutAction::closeCameraDrawer);
            if (context.panels.imageEditor) return takeWithPresenter(context, ShortcutAction::closeImageEditor);
            if (context.panels.textEditor) return takeWithPresenter(context, ShortcutAction::closeTextEditor);
            if (context.panels.filterDrawer) return takeWithPresenter(context, ShortcutAction::closeFilterDrawer);
            if (context.panels.screenShareDrawer)
                return takeWithPresenter(context, ShortcutAction::closeScreenShareDrawer);
            break;
        case ShortcutKey::downArrow:
            if (context.panels.cameraDrawer) return take(ShortcutAction::nextLens);
            break;
        case ShortcutKey::upArrow:
            if (context.panels.cameraDrawer) return take(ShortcutAction::previousLens);
            break;
        default: break;
    }
    return digitShortcut(press, context);
}

}  // namespace

ShortcutDecision decideShortcut(const ShortcutKeyPress& press, const ShortcutContext& context) {
    const KeyModifiers& held = press.modifiers;
    // Automatic repeats pass, so holding Delete removes one layer and not a whole row of them.
    if (press.autoRepeat || held.alt) return pass();
    // The secondary pair has no use here: the text editor's character
    // picker is the desktop's own input method, which needs the key.
    if (held.ctrl && held.meta) return pass();
    // Tested before Ctrl alone, or Ctrl+Shift+Z would undo instead of redo. Ctrl+Shift+Delete has
    // no character and passes, so it can't remove a scene.
    if (held.ctrl && held.shift) return press.character ? ctrlShiftShortcut(press, context) : pass();
    if (held.ctrl) return ctrlShortcut(press, context);
    return plainShortcut(press, context);
}

bool RepeatedKeyGuard::isRepeated(const Identity& press, double now) {
    // Compared before the new press is stored, or each press would match itself. Exactly five
    // seconds apart no longer counts as repeated.
    const bool repeated = last_ && last_->identity == press && now - last_->at < window;
    // The time is renewed by repeats too: the same press at 0, 4 and 8 seconds is repeated at 4
    // and again at 8, because each gap is 4.
    last_ = Seen{press, now};
    return repeated;
}

}  // namespace sorven::mainscreen
