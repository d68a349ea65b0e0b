/*
 * Turns key events seen across the application into calls on the presenter's sides, the
 * environment's callbacks or the focused widget. A press is reduced to a ShortcutKeyPress, joined
 * with a ShortcutContext gathered at that moment and judged by decideShortcut; perform then
 * carries out the decision. Qt sends a ShortcutOverride before the KeyPress itself: both go
 * through the same decide, but only the KeyPress acts. The presenter's sides are held weakly, so a
 * step whose target has gone is dropped silently.
 */
#include "app/main/view/MainViewKeyboard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "kit/core/UndoManager.h"
#include "kit/platform/Clock.h"
#include "kit/settings/UserDefault.h"

namespace sorven::mainscreen {

namespace {

// Folds Qt's key codes into the few named keys shortcuts use. Return and the keypad's Enter become
// one key; `other` tells keyPress to look for a character instead.
ShortcutKey namedKey(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return ShortcutKey::returnKey;
        case Qt::Key_Space: return ShortcutKey::space;
        // Keyboards here have both; either removes what is selected.
        case Qt::Key_Backspace:
        case Qt::Key_Delete: return ShortcutKey::deleteKey;
        case Qt::Key_Escape: return ShortcutKey::escape;
        case Qt::Key_Down: return ShortcutKey::downArrow;
        case Qt::Key_Up: return ShortcutKey::upArrow;
        default: return ShortcutKey::other;
    }
}

// Views that take typed text themselves, a web page included (the web
// view's focus goes to a child of it).
bool takesText(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget))
        return true;
    // The class is matched by name, which needs no web engine header here. The walk starts at the
    // widget itself and climbs, since the focus sits below the view.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView")) return true;
    return false;
}

// The floating-point duration keeps the fraction: 1500 ms gives 1.5, not 1.
double secondsNow() { return std::chrono::duration<double>(MonotonicTime::now().time_since_epoch()).count(); }

}  // namespace

// Finds the presenter's sides by casting the one object across its interfaces. A side it doesn't
// implement, or a null presenter, leaves that pointer empty, and perform then skips the step. The
// result doesn't keep the presenter alive.
MainViewKeyboard::Presenter MainViewKeyboard::Presenter::answeredBy(
    const std::shared_ptr<MainPresenterProtocol>& presenter) {
    Presenter sides;
    sides.scenes = presenter;
    sides.canvas = std::dynamic_pointer_cast<CanvasDelegate>(presenter);
    sides.cameraDrawer = std::dynamic_pointer_cast<OverlayCameraDelegate>(presenter);
    sides.imageEditor = std::dynamic_pointer_cast<OverlayImageDelegate>(presenter);
    sides.textEditor = std::dynamic_pointer_cast<OverlayTextDelegate>(presenter);
    sides.filterDrawer = std::dynamic_pointer_cast<SelectFilterDelegate>(presenter);
    sides.screenShareDrawer = std::dynamic_pointer_cast<OverlayScreenShareDelegate>(presenter);
    return sides;
}

MainViewKeyboard::MainViewKeyboard(Presenter presenter, Environment environment)
    : presenter_(std::move(presenter)), environment_(std::move(environment)) {
    // Installed on the application, not on one widget, so it sees keys before whichever widget has
    // the focus. The price is that one press can pass here several times, as Qt offers an ignored
    // press to each parent in turn.
    qApp->installEventFilter(this);
}

MainViewKeyboard::~MainViewKeyboard() {
    // qApp is null once the application object has gone, and then there is nothing to remove the
    // filter from.
    if (qApp) qApp->removeEventFilter(this);
}

ShortcutKeyPress MainViewKeyboard::keyPress(const QKeyEvent& event) {
    ShortcutKeyPress press;
    const Qt::KeyboardModifiers held = event.modifiers();
    // Filled by position: control, meta, shift, alt. The order must match the fields of the
    // press's modifiers.
    press.modifiers = {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::MetaModifier),
                       held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::AltModifier)};
    // Example: A and Shift+A both have code 0x41, so both give the character 'A' and differ only
    // in modifiers. F5 lies above Key_Escape, so it stays `other` with no character.
    const int key = event.key();
    press.key = namedKey(key);
    // Below the special keys, a key's code is its upper-case character in
    // the active layout.
    if (press.key == ShortcutKey::other && key > 0x20 && key < Qt::Key_Escape)
        press.character = static_cast<char32_t>(key);
    press.autoRepeat = event.isAutoRepeat();
    return press;
}

ShortcutFocus MainViewKeyboard::focus() const {
    // An open menu or other popup takes the keys: arrows, Return and
    // letters choose in it, even while the main window keeps its focus.
    if (QApplication::activePopupWidget()) return ShortcutFocus::elsewhere;
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return ShortcutFocus::elsewhere;
    // Tested before the window, so a text field in another window still counts as text input
    // rather than elsewhere.
    if (takesText(focus)) return ShortcutFocus::textInput;
    QWidget* mainWindow = environment_.mainView ? environment_.mainView->window() : nullptr;
    // The focus must be on a widget inside the main window; the bare window itself counts as
    // elsewhere.
    if (!mainWindow || focus == mainWindow || focus->window() != mainWindow) return ShortcutFocus::elsewhere;
    const QWidget* strip = environment_.scenesStrip;
    if (strip && (focus == strip || strip->isAncestorOf(focus))) return ShortcutFocus::scenesStrip;
    return ShortcutFocus::mainWindow;
}

// Gathers the context afresh for each event, because panels and focus can change between two
// presses. A callback that isn't set leaves its part of the context at false or at its default.
ShortcutDecision MainViewKeyboard::decide(const QKeyEvent& event) const {
    ShortcutContext context;
    context.live = environment_.isLive && environment_.isLive();
    // This side stands for the whole presenter: answeredBy takes it without a cast, so it is empty
    // only when there is no presenter.
    context.hasPresenter = !presenter_.scenes.expired();
    if (environment_.openPanels) context.panels = environment_.openPanels();
    context.microphoneAvailable = environment_.microphoneAvailable && environment_.microphoneAvailable();
    context.focus = focus();
    return decideShortcut(keyPress(event), context);
}

// Recognises a press already seen on its way through the widgets by the event's address, timestamp
// and key together.
bool MainViewKeyboard::isRepeatedKeyDown(const QKeyEvent& event) {
    return repeats_.isRepeated({&event, event.timestamp(), event.key()}, secondsNow());
}

// Returning true ends the event's delivery; breaking out of the switch lets it go on to its
// widget.
bool MainViewKeyboard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Asked before the press is delivered: taking it here keeps
            // every action shortcut from firing; the press itself follows.
            auto* key = static_cast<QKeyEvent*>(event);
            if (!decide(*key).consumed) break;
            key->accept();
            // Nothing is performed at this stage, or one press would act twice.
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Must come before decide: the first pass may have opened or closed a panel, so
            // judging the same press again could give a second, different action.
            if (isRepeatedKeyDown(*key)) break;
            const ShortcutDecision decision = decide(*key);
            if (!decision.consumed) break;
            key->accept();
            perform(decision);
            return true;
        }
        case QEvent::KeyRelease:
            // Auto-repeat can send a release between presses while the key is still held, so only
            // a real release resets the tracking.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) repeats_.released();
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

// Gives the focused widget the first chance, so undo in a text field undoes typing there. The undo
// manager is the fallback for undo and redo; the other actions do nothing when the widget has no
// such slot.
void MainViewKeyboard::sendStandardAction(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    // The lookup needs the full signature, such as "undo()", while invokeMethod below takes the
    // bare name.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus && focus->metaObject()->indexOfMethod(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    if (!environment_.undoManager) return;
    if (qstrcmp(slot, "undo") == 0) environment_.undoManager->undo();
    if (qstrcmp(slot, "redo") == 0) environment_.undoManager->redo();
}

void MainViewKeyboard::perform(const ShortcutDecision& decision) {
    auto call = [](const auto& weak, auto&& step) {
        // The lock keeps the target alive until the step returns, even if the step releases its
        // last other owner.
        if (const auto target = weak.lock()) step(*target);
    };
    // There is no default case, so compiler warnings can point out an action added without a step.
    switch (decision.action) {
        case ShortcutAction::none: break;
        case ShortcutAction::toggleBlur: call(presenter_.canvas, [](auto& p) { p.buttonCanvasBlurClicked(); }); break;
        case ShortcutAction::cameraDrawer:
            call(presenter_.canvas, [](auto& p) { p.buttonCanvasCameraClicked(); });
            break;
        case ShortcutAction::screenShareDrawer:
            call(presenter_.canvas, [](auto& p) { p.buttonCanvasScreenClicked(); });
            break;
        case ShortcutAction::filterDrawer:
            call(presenter_.canvas, [](auto& p) { p.buttonCanvasFilterClicked(); });
            break;
        case ShortcutAction::imageEditor: call(presenter_.canvas, [](auto& p) { p.buttonCanvasImageClicked(); }); break;
        case ShortcutAction::textEditor: call(presenter_.canvas, [](auto& p) { p.buttonCanvasTextClicked(); }); break;
        case ShortcutAction::developerWindow:
            if (environment_.showDeveloperWindow) environment_.showDeveloperWindow();
            break;
        case ShortcutAction::toggleMicrophoneMute:
            // An unset value counts as not muted, so the first toggle writes true.
            if (auto* muted = environment_.audioIsMuted) muted->setWrappedValue(!muted->wrappedValue().value_or(false));
            break;
        case ShortcutAction::selectAll: sendStandardAction("selectAll"); break;
        case ShortcutAction::copy: sendStandardAction("copy"); break;
        case ShortcutAction::paste: sendStandardAction("paste"); break;
        case ShortcutAction::cut: sendStandardAction("cut"); break;
        case ShortcutAction::undo: sendStandardAction("undo"); break;
        case ShortcutAction::redo: sendStandardAction("redo"); break;
        case ShortcutAction::commitImageLayers: {
            std::vector<std::shared_ptr<OverlayImage>> overlays;
            // The edited layers are held by the view, so they are fetched here and handed to the
            // presenter with the commit.
            if (environment_.imageEditorOverlays) overlays = environment_.imageEditorOverlays();
            call(presenter_.imageEditor, [&](auto& p) { p.updateImageOverlays(overlays); });
            break;
        }
        case ShortcutAction::copyImageLayer:
        case ShortcutAction::pasteImageLayer:
        case ShortcutAction::copyTextLayer:
        case ShortcutAction::pasteTextLayer:
        case ShortcutAction::commitTextLayers:
        case ShortcutAction::deleteImageLayer:
        case ShortcutAction::deleteTextLayer:
        case ShortcutAction::nextLens:
        case ShortcutAction::previousLens:
            // These steps belong to the open panel, not the presenter, so the action is passed on
            // unchanged for the view to sort out.
            if (environment_.panelStep) environment_.panelStep(decision.action);
            break;
        case ShortcutAction::closeCameraDrawer:
            call(presenter_.cameraDrawer, [](auto& p) { p.cameraDrawerDidHide(); });
            break;
        case ShortcutAction::closeImageEditor:
            call(presenter_.imageEditor, [](auto& p) { p.closeImageEditor(); });
            break;
        case ShortcutAction::closeTextEditor: call(presenter_.textEditor, [](auto& p) { p.closeTextEditor(); }); break;
        case ShortcutAction::closeFilterDrawer:
            call(presenter_.filterDrawer, [](auto& p) { p.filterDrawerDidClose(); });
            break;
        case ShortcutAction::closeScreenShareDrawer:
            call(presenter_.screenShareDrawer, [](auto& p) { p.screenShareDrawerDidClose(); });
            break;
        case ShortcutAction::removeCurrentScene: {
            const auto scene = environment_.currentScene ? environment_.currentScene() : nullptr;
            // Without a current scene there is nothing to ask about. The presenter is asked to
            // confirm; nothing is removed here.
            if (scene) call(presenter_.scenes, [&](auto& p) { p.confirmRemoveScene(scene); });
            break;
        }
        case ShortcutAction::selectScene:
            call(presenter_.scenes, [&](auto& p) { p.selectScene(decision.sceneIndex); });
            break;
    }
}

}  // namespace sorven::mainscreen
