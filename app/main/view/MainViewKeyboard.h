// The main window's keyboard shortcuts: an event filter on the whole
// application that sees every key press before any window, menu or action
// shortcut does. It turns the press into the Qt-free shortcut decision
// (MainKeyboardShortcuts) and carries out what that asks, on the presenter
// or on the view's open panels; a consumed press is accepted as a shortcut
// override too, so no action shortcut of any window fires for it. Keys it
// does not take pass unchanged.
//
// Installed on qApp for its own lifetime; main loop only. It holds the
// presenter weakly and does nothing presenter-bound once it is gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/main/presenter/CanvasDelegate.h"
#include "app/main/presenter/MainKeyboardShortcuts.h"
#include "app/main/presenter/MainPresenterProtocol.h"
#include "app/model/shared/OverlayCameraDelegate.h"
#include "app/model/shared/OverlayImageDelegate.h"
#include "app/model/shared/OverlayScreenShareDelegate.h"
#include "app/model/shared/OverlayTextDelegate.h"
#include "app/model/shared/SelectFilterDelegate.h"

class QKeyEvent;

namespace sorven {
class UndoManager;
template <class T>
class UserDefault;
}  // namespace sorven

namespace sorven::mainscreen {

class MainViewKeyboard final : public QObject {
public:
    // The presenter as the shortcuts reach it: its scene operations and
    // what the toolbar and each panel ask of it.
    struct Presenter {
        std::weak_ptr<MainPresenterProtocol> scenes;
        std::weak_ptr<CanvasDelegate> canvas;
        std::weak_ptr<OverlayCameraDelegate> cameraDrawer;
        std::weak_ptr<OverlayImageDelegate> imageEditor;
        std::weak_ptr<OverlayTextDelegate> textEditor;
        std::weak_ptr<SelectFilterDelegate> filterDrawer;
        std::weak_ptr<OverlayScreenShareDelegate> screenShareDrawer;

        // One object that answers all of them.
        template <class P>
        static Presenter of(const std::shared_ptr<P>& presenter) {
            return {presenter, presenter, presenter, presenter, presenter, presenter, presenter};
        }
        // Each side the presenter answers; the others stay empty, and
        // their keys are taken without effect.
        static Presenter answeredBy(const std::shared_ptr<MainPresenterProtocol>& presenter);
    };

    // What the shortcuts read and do on the view's side.
    struct Environment {
        // The main view: keys without Ctrl act only while a view of its
        // window has the focus.
        QPointer<QWidget> mainView;
        // The scenes strip: Ctrl+Delete removes the current scene while it
        // has the focus.
        QPointer<QWidget> scenesStrip;
        // The timeline shows the live program.
        std::function<bool()> isLive;
        std::function<std::shared_ptr<Scene>()> currentScene;
        std::function<OpenPanels()> openPanels;
        // The image editor's layers as edited, for Return's commit.
        std::function<std::vector<std::shared_ptr<OverlayImage>>()> imageEditorOverlays;
        // The open editor's or camera drawer's own step for a shortcut:
        // copying, pasting and deleting layers, ending the typing of a text
        // layer, stepping the phone's lens.
        std::function<void(ShortcutAction)> panelStep;
        // A microphone is chosen: only then does the mute shortcut flip
        // the setting (an unset one counts as not muted).
        std::function<bool()> microphoneAvailable;
        UserDefault<bool>* audioIsMuted = nullptr;
        std::function<void()> showDeveloperWindow;
        // Undo and redo where the focus has no history of its own.
        UndoManager* undoManager = nullptr;
    };

    MainViewKeyboard(Presenter presenter, Environment environment);
    ~MainViewKeyboard() override;

    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static ShortcutKeyPress keyPress(const QKeyEvent& event);
    // Where the focus is now, as the shortcuts see it.
    ShortcutFocus focus() const;
    ShortcutDecision decide(const QKeyEvent& event) const;
    bool isRepeatedKeyDown(const QKeyEvent& event);
    void perform(const ShortcutDecision& decision);
    void sendStandardAction(const char* slot);

    Presenter presenter_;
    Environment environment_;
    RepeatedKeyGuard repeats_;
};

}  // namespace sorven::mainscreen
