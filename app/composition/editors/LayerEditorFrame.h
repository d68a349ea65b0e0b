// The frame both layer editors share, as widgets: a transparent view over
// the canvas holding one layer frame view per layer (back to front), the
// toolbar of expandable controls on the left, and the add-layer, Done and
// close buttons. It draws the selection border (2 points of brand1), keeps
// at most one control expanded, and shows or hides its buttons; each
// editor adds its layers, its controls and what its buttons do.
//
// GUI thread only. Made with make<>() (MakeView.h) by each editor.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "app/canvas/ExpandableView.h"
#include "app/composition/editors/EditorEnvironment.h"
#include "app/composition/editors/model/EditorGeometry.h"
#include "app/composition/editors/model/LayerEditorModel.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/CustomView.h"
#include "kit/platform/Cancellable.h"

class QPushButton;
class QVBoxLayout;

namespace sorven::editors {

class LayerEditorFrame : public CustomView {
    Q_OBJECT
public:
    static constexpr double selectionBorderWidth = 2;

    explicit LayerEditorFrame(std::shared_ptr<EditorEnvironment> environment, QWidget* parent = nullptr);

    void buildContent();
    void setupView() override;

    CustomView* containerView() const { return containerView_; }
    CustomView* stackViewButtons() const { return stackViewButtons_; }
    QPushButton* buttonAddNewLayer() const { return buttonAddNewLayer_; }
    QPushButton* buttonDone() const { return buttonDone_; }
    QPushButton* buttonClose() const { return buttonClose_; }
    const std::vector<CustomView*>& layerFrames() const { return frames_; }

    // The program picture as the preview shows it: the largest 16:9
    // rectangle centred in the editor, which covers the canvas. Layers are
    // placed against it, so a layer covering the picture covers the output.
    QRectF pictureRect() const;
    Size<double> previewSize() const { return {pictureRect().width(), pictureRect().height()}; }
    double scale() const { return canvasScale(pictureRect().width()); }
    // A frame on the picture in the editor's coordinates, rounded to whole
    // points, and a layer frame view's place back on the picture.
    QRect toWidget(const Rect& pictureFrame) const;
    Rect fromWidget(const QRect& widgetFrame) const;

    void collapseControls(ExpandableView* except = nullptr);

    // The layer list's ports: analytics, the scene's title, the clipboard,
    // and the presenter's commit and hint (read from `delegate` when they
    // are asked for, and run as a task of the main loop: what the presenter
    // does with them, saving and the filmstrips, must not run inside a
    // widget's event).
    template <class Layer, class Delegate>
    typename LayerEditorModel<Layer>::Ports modelPorts(
        const std::weak_ptr<Delegate>& delegate, void (Delegate::*commit)(const std::vector<std::shared_ptr<Layer>>&),
        void (Delegate::*hint)()) {
        return {
            .track = environment_->track,
            .sceneTitle = [e = environment_] { return e->sceneTitle(); },
            .clipboard = environment_->clipboard,
            .commit =
                [e = environment_, &delegate, commit](const std::vector<std::shared_ptr<Layer>>& overlays) {
                    runOnMain(
                        e->executor, delegate,
                        [commit, overlays](Delegate& presenter) { (presenter.*commit)(overlays); },
                        MainHop::alwaysPost);
                },
            .showBehindHint =
                [e = environment_, &delegate, hint] {
                    runOnMain(
                        e->executor, delegate, [hint](Delegate& presenter) { (presenter.*hint)(); },
                        MainHop::alwaysPost);
                },
        };
    }

signals:
    void closeRequested();

protected:
    // The layout's actions.
    virtual void buttonAddLayerClicked() = 0;
    virtual void buttonDoneClicked() = 0;
    virtual void backgroundClicked();
    virtual void relayout() = 0;

    // Appends a control to the toolbar; expanding it collapses the others.
    void addControl(ExpandableView* control);
    ExpandableView::DidExpand collapseOthers();
    void setToolbarVisible(bool visible);
    // Shows `control` (the Position control) only while layers can go
    // behind the person, now and whenever that is decided again.
    void followMaskCapability(QWidget* control);

    // A new layer frame view on top of the others, at `index` in the list.
    CustomView* insertLayerFrame(std::size_t index);
    void removeLayerFrame(std::size_t index);
    // Moves a frame in the list and the stack; index 0 is the lowest.
    void moveLayerFrame(std::size_t from, std::size_t to);
    void clearLayerFrames();
    void drawSelection(int selected);

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    std::shared_ptr<EditorEnvironment> environment_;

private:
    void restack();

    CustomView* containerView_ = nullptr;
    CustomView* stackViewButtons_ = nullptr;
    QVBoxLayout* toolbarLayout_ = nullptr;
    QPushButton* buttonAddNewLayer_ = nullptr;
    QPushButton* buttonDone_ = nullptr;
    QPushButton* buttonClose_ = nullptr;
    std::vector<ExpandableView*> controls_;
    std::vector<CustomView*> frames_;
    Cancellable maskCapability_;
};

}  // namespace sorven::editors
