// The main view's strip, drawers and layer editors as the shell assembles
// them: the scenes strip and the camera and filter drawers of the
// composition screen, fed by its environment, and the image and text
// editors and the screen-share drawer of the editors' screen. Each answers
// to the main presenter through its own delegate. Either environment may
// be missing (tests build one screen alone): its panels are then left to
// the view's empty stand-ins.
//
// One per main view; GUI thread.
#pragma once

#include <QPointer>
#include <memory>

#include "app/main/view/CanvasPanels.h"

namespace sorven::editors {
struct EditorEnvironment;
}
namespace sorven::composition {
struct CompositionEnvironment;
class ScenesDrawerView;
}  // namespace sorven::composition

namespace sorven::shell {

class ComposedCanvasPanels final : public mainscreen::CanvasPanels {
public:
    ComposedCanvasPanels(std::shared_ptr<composition::CompositionEnvironment> composition,
                         std::shared_ptr<editors::EditorEnvironment> editors);
    ~ComposedCanvasPanels() override;

    QWidget* makeScenesStrip(QWidget* parent) override;
    QWidget* scenesStripKeys() const override;
    void connectScenesStrip(const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter) override;
    QWidget* makePanel(mainscreen::CanvasPanel panel,
                       const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter) override;
    void reloadCameraDrawer(QWidget* drawer, const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                            const std::optional<Camera>& selected) override;
    void fillFilterDrawer(QWidget* drawer, const std::vector<Theme>& themes, const Theme& selected) override;
    void loadEditor(QWidget* editor, const std::vector<std::shared_ptr<OverlayImage>>& overlays) override;
    void loadEditor(QWidget* editor, const std::vector<std::shared_ptr<OverlayText>>& overlays) override;
    std::vector<std::shared_ptr<OverlayImage>> imageEditorOverlays(QWidget* imageEditor) const override;
    bool isEditingText(QWidget* textEditor) const override;
    void panelStep(const Open& open, mainscreen::ShortcutAction action) override;

    // ScenesDrawerProtocol: the strip, once made.
    void setSelectedLiveScene(const std::shared_ptr<Scene>& scene) override;
    void reloadScenes() override;
    void reloadScene(const std::shared_ptr<Scene>& scene) override;
    void showSources(const ClipPtr& clip) override;

private:
    // The camera and filter drawers; null for the other panels or without feeds.
    QWidget* makeCompositionPanel(mainscreen::CanvasPanel panel,
                                  const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter);
    // The layer editors and the screen-share drawer; null without their environment.
    QWidget* makeEditorPanel(mainscreen::CanvasPanel panel,
                             const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter);

    std::shared_ptr<composition::CompositionEnvironment> composition_;
    std::shared_ptr<editors::EditorEnvironment> editors_;
    QPointer<composition::ScenesDrawerView> strip_;
};

}  // namespace sorven::shell
