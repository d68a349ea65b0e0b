// The layer editors and the screen-share drawer in the main view: made for
// their panels when the application gave the view their environment,
// loaded with the scene's layers, answering to the presenter, and the
// steps the keyboard shortcuts ask of them (the camera drawer's lens steps too).
#include "app/composition/OverlayCameraView.h"
#include "app/composition/editors/OverlayImageView.h"
#include "app/composition/editors/OverlayScreenShareView.h"
#include "app/composition/editors/OverlayTextView.h"
#include "app/main/view/MainView.h"
#include "app/presenter/OverlayImageDelegate.h"
#include "app/presenter/OverlayScreenShareDelegate.h"
#include "app/presenter/OverlayTextDelegate.h"
#include "app/presenter/RunOnMain.h"
#include "app/uikit/MakeView.h"

namespace sorven::mainscreen {

namespace {

// The presenter is held by its own protocol, so this cross-casts to another interface of the same
// object and shares its ownership. A null presenter, or one that does not implement Delegate,
// gives a null pointer, which the callers pass on unchecked.
template <class Delegate>
std::shared_ptr<Delegate> delegateOf(const std::shared_ptr<MainPresenterProtocol>& presenter) {
    return std::dynamic_pointer_cast<Delegate>(presenter);
}

}  // namespace

// Null means that no editor was made here: either the application gave no editors environment, or
// the panel is of another kind. The image and text editors leave with their delegate set, so
// presenter_ has to be in place before this runs.
QWidget* MainView::makeEditorPanel(CanvasPanel panel) {
    const auto& environment = environment_.editors;
    if (!environment) return nullptr;
    switch (panel) {
        case CanvasPanel::imageEditor: {
            auto* editor = make<editors::OverlayImageView>(environment);
            auto delegate = delegateOf<OverlayImageDelegate>(presenter_);
            editor->setDelegate(delegate);
            // The close button leaves without a commit, as Escape does.
            connect(editor, &editors::LayerEditorFrame::closeRequested, editor,
                    [environment, weak = std::weak_ptr(delegate)] {
                        // The delegate is captured weakly, so the connection does not keep the
                        // presenter alive. The editor is also the connection's context object, so
                        // the connection ends with it.
                        runOnMain(
                            environment->executor, weak, [](OverlayImageDelegate& d) { d.closeImageEditor(); },
                            MainHop::alwaysPost);
                    });
            return editor;
        }
        case CanvasPanel::textEditor: {
            auto* editor = make<editors::OverlayTextView>(environment);
            auto delegate = delegateOf<OverlayTextDelegate>(presenter_);
            editor->setDelegate(delegate);
            connect(editor, &editors::LayerEditorFrame::closeRequested, editor,
                    [environment, weak = std::weak_ptr(delegate)] {
                        runOnMain(
                            environment->executor, weak, [](OverlayTextDelegate& d) { d.closeTextEditor(); },
                            MainHop::alwaysPost);
                    });
            return editor;
        }
        // Unlike the two editors, the drawer leaves here without its delegate;
        // connectScreenShareDrawer sets it.
        case CanvasPanel::screenShareDrawer: return editors::OverlayScreenShareView::createModule(environment);
        default: return nullptr;
    }
}

// Works on the stored drawer, so it must run after viewOverlayScreenShare_ has been filled. Called
// earlier, the cast yields null and nothing is connected or remembered for later.
void MainView::connectScreenShareDrawer() {
    if (auto* drawer = qobject_cast<editors::OverlayScreenShareView*>(viewOverlayScreenShare_.data()))
        if (drawer->presenter()) drawer->presenter()->setDelegate(delegateOf<OverlayScreenShareDelegate>(presenter_));
}

// The element type of the list picks the overload, and the cast then checks the panel: image
// layers handed over with a text editor, or with a null panel, load nothing.
void MainView::loadEditor(QWidget* panel, const std::vector<std::shared_ptr<OverlayImage>>& overlays) {
    if (auto* editor = qobject_cast<editors::OverlayImageView*>(panel)) editor->load(overlays);
}

void MainView::loadEditor(QWidget* panel, const std::vector<std::shared_ptr<OverlayText>>& overlays) {
    if (auto* editor = qobject_cast<editors::OverlayTextView*>(panel)) editor->load(overlays);
}

// An empty list can mean an editor without layers or no image editor at all; the caller cannot
// tell the two apart.
std::vector<std::shared_ptr<OverlayImage>> MainView::imageEditorOverlays() const {
    if (auto* editor = qobject_cast<editors::OverlayImageView*>(viewOverlayImage_.data())) return editor->overlays();
    return {};
}

bool MainView::isEditingText() const {
    auto* editor = qobject_cast<editors::OverlayTextView*>(viewOverlayText_.data());
    return editor && editor->isEditingText();
}

// The editors are looked up afresh on each call and may be null, so each step tests its own and
// does nothing when that panel does not exist.
void MainView::panelStep(ShortcutAction action) {
    auto* image = qobject_cast<editors::OverlayImageView*>(viewOverlayImage_.data());
    auto* text = qobject_cast<editors::OverlayTextView*>(viewOverlayText_.data());
    switch (action) {
        case ShortcutAction::copyImageLayer:
            if (image) image->copyCurrentOverlay();
            break;
        case ShortcutAction::pasteImageLayer:
            if (image) image->pasteOverlay();
            break;
        case ShortcutAction::deleteImageLayer:
            if (image) image->deleteCurrentOverlay(true);
            break;
        case ShortcutAction::commitImageLayers:
            if (image) image->commit();
            break;
        case ShortcutAction::copyTextLayer:
            if (text) text->copyCurrentOverlay();
            break;
        case ShortcutAction::pasteTextLayer:
            if (text) text->pasteOverlay();
            break;
        case ShortcutAction::deleteTextLayer:
            if (text) text->deleteCurrentOverlay(true);
            break;
        case ShortcutAction::commitTextLayers:
            // The text editor's commit step goes through done(), where the image editor's uses
            // commit().
            if (text) text->done();
            break;
        case ShortcutAction::nextLens:
        case ShortcutAction::previousLens:
            // Both actions share this call, and exactly one flag is true: previousLens passes
            // (true, false), nextLens passes (false, true).
            if (auto* drawer = qobject_cast<composition::OverlayCameraView*>(viewOverlayCamera_.data()))
                drawer->switchLens(action == ShortcutAction::previousLens, action == ShortcutAction::nextLens);
            break;
        // Shortcuts that belong to no panel are ignored.
        default: break;
    }
}

}  // namespace sorven::mainscreen
