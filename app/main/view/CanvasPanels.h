// What the main view shows but does not build: the scenes strip below the
// canvas, and the drawers and layer editors the presenter opens over it.
// The shell's builder makes them over the screens that own them and hands
// them to the view; without one the strip and the panels are empty views
// of their names. The view places, fades and closes what it is given, and
// reaches a panel's content only through here.
//
// One per main view; GUI thread.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/main/presenter/MainKeyboardShortcuts.h"
#include "app/main/presenter/MainPresenterProtocol.h"
#include "app/main/presenter/MainViewProtocol.h"
#include "kit/scenes/Camera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/Theme.h"

namespace sorven::mainscreen {

// The panels the presenter opens over the canvas.
enum class CanvasPanel { cameraDrawer, imageEditor, textEditor, filterDrawer, screenShareDrawer };

class CanvasPanels : public ScenesDrawerProtocol {
public:
    // The scenes strip in `parent`, made once as the view builds its
    // content; what the strip tells the view goes through the
    // ScenesDrawerProtocol side of this object.
    virtual QWidget* makeScenesStrip(QWidget* parent) = 0;
    // The part of the strip that takes the keyboard; null without one.
    virtual QWidget* scenesStripKeys() const = 0;
    // The strip's requests go to the presenter, from the view's load on.
    virtual void connectScenesStrip(const std::shared_ptr<MainPresenterProtocol>& presenter) = 0;

    // A panel answering to `presenter`; null for a panel this does not make.
    virtual QWidget* makePanel(CanvasPanel panel, const std::shared_ptr<MainPresenterProtocol>& presenter) = 0;

    // The open drawers' and editors' content.
    virtual void reloadCameraDrawer(QWidget* drawer, const std::vector<Camera>& phones,
                                    const std::vector<Camera>& locals, const std::optional<Camera>& selected) = 0;
    virtual void fillFilterDrawer(QWidget* drawer, const std::vector<Theme>& themes, const Theme& selected) = 0;
    virtual void loadEditor(QWidget* editor, const std::vector<std::shared_ptr<OverlayImage>>& overlays) = 0;
    virtual void loadEditor(QWidget* editor, const std::vector<std::shared_ptr<OverlayText>>& overlays) = 0;

    // For the keyboard shortcuts: the image editor's layers as edited,
    // whether a text layer is being typed into, and the open panels' own
    // steps (the editors' copy, paste, delete and commit, the camera
    // drawer's lens steps). A null panel is one that is not open.
    virtual std::vector<std::shared_ptr<OverlayImage>> imageEditorOverlays(QWidget* imageEditor) const = 0;
    virtual bool isEditingText(QWidget* textEditor) const = 0;
    struct Open {
        QWidget* cameraDrawer = nullptr;
        QWidget* imageEditor = nullptr;
        QWidget* textEditor = nullptr;
    };
    virtual void panelStep(const Open& open, ShortcutAction action) = 0;
};

}  // namespace sorven::mainscreen
