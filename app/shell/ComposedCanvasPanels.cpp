// The editors' screen's part of the main view: the layer editors and the
// screen-share drawer, made for their panels when the shell has their
// environment, loaded with the scene's layers, answering to the presenter,
// and the steps the keyboard shortcuts ask of them (the camera drawer's
// lens steps too).
#include "app/shell/ComposedCanvasPanels.h"

#include "app/composition/OverlayCameraView.h"
#include "app/composition/editors/EditorEnvironment.h"
#include "app/composition/editors/OverlayImageView.h"
#include "app/composition/editors/OverlayScreenShareView.h"
#include "app/composition/editors/OverlayTextView.h"
#include "app/model/shared/OverlayImageDelegate.h"
#include "app/model/shared/OverlayScreenShareDelegate.h"
#include "app/model/shared/OverlayTextDelegate.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/MakeView.h"

namespace sorven::shell {

using mainscreen::CanvasPanel;
using mainscreen::MainPresenterProtocol;
using mainscreen::ShortcutAction;

namespace {

// Casts across from the presenter's interface to one panel's delegate interface. The result shares
// ownership with the presenter, and is null when the presenter is null or does not implement that
// delegate.
template <class Delegate>
std::shared_ptr<Delegate> delegateOf(const std::shared_ptr<MainPresenterProtocol>& presenter) {
    return std::dynamic_pointer_cast<Delegate>(presenter);
}

}  // namespace

// Either environment may be null and is stored as it is; makeEditorPanel tests its own before
// building anything.
ComposedCanvasPanels::ComposedCanvasPanels(std::shared_ptr<composition::CompositionEnvironment> composition,
                                           std::shared_ptr<editors::EditorEnvironment> editors)
    : composition_(std::move(composition)), editors_(std::move(editors)) {}

ComposedCanvasPanels::~ComposedCanvasPanels() = default;

// The composition screen is asked first, and its null means the panel is not one it can make, so
// the editors are tried next. A null from both reaches the caller.
QWidget* ComposedCanvasPanels::makePanel(CanvasPanel panel, const std::shared_ptr<MainPresenterProtocol>& presenter) {
    if (QWidget* drawer = makeCompositionPanel(panel, presenter)) return drawer;
    return makeEditorPanel(panel, presenter);
}

// Builds the panel and ties it to the presenter before handing it over. An editor is returned
// without layers; those arrive through loadEditor.
QWidget* ComposedCanvasPanels::makeEditorPanel(CanvasPanel panel,
                                               const std::shared_ptr<MainPresenterProtocol>& presenter) {
    // This is a reference to the member, but the closures below capture it by value, which copies
    // the shared pointer. Each connection therefore holds its own share of the environment and
    // does not depend on this object staying alive.
    const auto& environment = editors_;
    if (!environment) return nullptr;
    switch (panel) {
        case CanvasPanel::imageEditor: {
            auto* editor = make<editors::OverlayImageView>(environment);
            auto delegate = delegateOf<OverlayImageDelegate>(presenter);
            editor->setDelegate(delegate);
            // The close button leaves without a commit, as Escape does.
            QObject::connect(editor, &editors::LayerEditorFrame::closeRequested, editor,
                             [environment, weak = std::weak_ptr(delegate)] {
                                 // The closure holds the delegate weakly, so this connection does
                                 // not keep the presenter alive. As the editor is also the
                                 // connection's receiver, the connection ends with the editor. The
                                 // close request goes through the environment's executor instead
                                 // of calling the delegate directly from the signal.
                                 runOnMain(
                                     environment->executor, weak, [](OverlayImageDelegate& d) { d.closeImageEditor(); },
                                     MainHop::alwaysPost);
                             });
            return editor;
        }
        // Wired like the image editor, with the same ownership rules, but through the text
        // delegate and its own close call.
        case CanvasPanel::textEditor: {
            auto* editor = make<editors::OverlayTextView>(environment);
            auto delegate = delegateOf<OverlayTextDelegate>(presenter);
            editor->setDelegate(delegate);
            QObject::connect(editor, &editors::LayerEditorFrame::closeRequested, editor,
                             [environment, weak = std::weak_ptr(delegate)] {
                                 runOnMain(
                                     environment->executor, weak, [](OverlayTextDelegate& d) { d.closeTextEditor(); },
                                     MainHop::alwaysPost);
                             });
            return editor;
        }
        case CanvasPanel::screenShareDrawer: {
            // Unlike the editors, the drawer takes its delegate on the presenter inside its view,
            // not on the view itself. If the view has another type or has no presenter, the drawer
            // is still returned, just without a delegate.
            auto* drawer = editors::OverlayScreenShareView::createModule(environment);
            // The drawer answers to the presenter from the start.
            if (auto* view = qobject_cast<editors::OverlayScreenShareView*>(drawer))
                if (view->presenter())
                    view->presenter()->setDelegate(delegateOf<OverlayScreenShareDelegate>(presenter));
            return drawer;
        }
        // Reached also by panels that the composition side has declined, so null here is an
        // ordinary answer.
        default: return nullptr;
    }
}

// The layer type picks the overload and the cast checks the panel: a null panel, or one that is
// not the image editor, is left untouched. The pointer must be null or point to a living widget,
// because the cast reads the object.
void ComposedCanvasPanels::loadEditor(QWidget* panel, const std::vector<std::shared_ptr<OverlayImage>>& overlays) {
    if (auto* editor = qobject_cast<editors::OverlayImageView*>(panel)) editor->load(overlays);
}

// The same check for the text editor, so text layers passed with an image editor's panel load
// nothing.
void ComposedCanvasPanels::loadEditor(QWidget* panel, const std::vector<std::shared_ptr<OverlayText>>& overlays) {
    if (auto* editor = qobject_cast<editors::OverlayTextView*>(panel)) editor->load(overlays);
}

// An empty list can mean an editor without layers or no image editor at all; callers cannot tell
// the two apart from the result.
std::vector<std::shared_ptr<OverlayImage>> ComposedCanvasPanels::imageEditorOverlays(QWidget* imageEditor) const {
    if (auto* editor = qobject_cast<editors::OverlayImageView*>(imageEditor)) return editor->overlays();
    return {};
}

// Without a text editor the answer is false, the same as for an editor in which no text is being
// edited.
bool ComposedCanvasPanels::isEditingText(QWidget* textEditor) const {
    auto* editor = qobject_cast<editors::OverlayTextView*>(textEditor);
    return editor && editor->isEditingText();
}

// Carries out one shortcut on the panel it concerns. Both editors are looked up first and each
// step tests its own, so a shortcut for a panel that is not there does nothing and reports
// nothing.
void ComposedCanvasPanels::panelStep(const Open& open, ShortcutAction action) {
    auto* image = qobject_cast<editors::OverlayImageView*>(open.imageEditor);
    auto* text = qobject_cast<editors::OverlayTextView*>(open.textEditor);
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
            if (text) text->done();
            break;
        // Both directions share one call, and exactly one of its flags is true: previousLens
        // passes true and false, nextLens false and true. The camera drawer is looked up only
        // here, as no other step uses it.
        case ShortcutAction::nextLens:
        case ShortcutAction::previousLens:
            if (auto* drawer = qobject_cast<composition::OverlayCameraView*>(open.cameraDrawer))
                drawer->switchLens(action == ShortcutAction::previousLens, action == ShortcutAction::nextLens);
            break;
        // Actions that concern none of these panels are ignored, so a caller may pass any
        // shortcut.
        default: break;
    }
}

}  // namespace sorven::shell
