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

#include "app/composition/editors/EditorEnvironment.h"
#include "app/composition/editors/model/EditorGeometry.h"
#include "app/main/view/canvas/ExpandableView.h"
#include "app/uikit/CustomView.h"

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

    // The preview the layers are placed on: the editor covers it exactly.
    Size<double> previewSize() const { return {double(width()), double(height())}; }
    double scale() const { return canvasScale(width()); }

    void collapseControls(ExpandableView* except = nullptr);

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

    // A new layer frame view on top of the others, at `index` in the list.
    CustomView* insertLayerFrame(std::size_t index);
    void removeLayerFrame(std::size_t index);
    // Moves a frame in the list and the stack; index 0 is the lowest.
    void moveLayerFrame(std::size_t from, std::size_t to);
    void clearLayerFrames();
    void drawSelection(int selected);
    // `frame` widget rectangle of a Rect, rounded outwards to whole points.
    static QRect widgetRect(const Rect& frame);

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
};

}  // namespace sorven::editors
