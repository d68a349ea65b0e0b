// The text layer editor: every text layer of the current scene as a
// draggable text field over the live preview, laid out at its output size
// scaled to the canvas, edited in place after a double click, with the
// Center, Color, Text Size, Font, Style, Position, Order and Delete
// controls, and the commit of its list to the main presenter.
//
// Built by the main view each time the editor opens; holds the presenter
// weakly and does nothing presenter-bound once it is gone. GUI thread.
#pragma once

#include <QFont>
#include <memory>
#include <optional>
#include <vector>

#include "app/composition/editors/LayerEditorFrame.h"
#include "app/composition/editors/model/LayerEditorModel.h"
#include "app/composition/editors/model/TextLayerRules.h"
#include "app/model/shared/OverlayTextDelegate.h"

namespace sorven {
class DraggableTextField;
class ExpandableDelete;
class ExpandablePicker;
class ExpandableSlider;
}  // namespace sorven

namespace sorven::editors {

class OverlayTextView final : public LayerEditorFrame {
    Q_OBJECT
public:
    explicit OverlayTextView(std::shared_ptr<EditorEnvironment> environment, QWidget* parent = nullptr);
    ~OverlayTextView() override;

    void buildContent();
    void setupView() override;

    void setDelegate(std::weak_ptr<OverlayTextDelegate> delegate) { delegate_ = std::move(delegate); }

    void load(const std::vector<std::shared_ptr<OverlayText>>& overlays);
    void addNewTextOverlay();
    // Done and Return: drops the selected layer when its text is empty, then commits.
    void done();
    void endEditing();
    bool isEditingText() const;

    void copyCurrentOverlay() { model_.copyCurrent(); }
    void pasteOverlay();
    void deleteCurrentOverlay(bool confirmed);

    const std::vector<std::shared_ptr<OverlayText>>& overlays() const { return model_.overlays(); }
    int currentIndex() const { return model_.currentIndex(); }
    DraggableTextField* textField(std::size_t index) const;

    // The face a record is drawn with, at `pixelSize`.
    static QFont fontFor(const OverlayText::Content& content, double pixelSize);
    // The record's text fitted at its output size, in output pixels.
    static Size<double> fittedSize(const OverlayText::Content& content);

    ExpandablePicker* buttonAlignment() const { return buttonAlignment_; }
    ExpandableSlider* buttonColor() const { return buttonColor_; }
    ExpandableSlider* buttonSize() const { return buttonSize_; }
    ExpandablePicker* buttonFont() const { return buttonFont_; }
    ExpandablePicker* buttonStyle() const { return buttonStyle_; }
    ExpandablePicker* buttonMask() const { return buttonMask_; }
    ExpandablePicker* buttonOrder() const { return buttonOrder_; }
    ExpandableDelete* buttonDelete() const { return buttonDelete_; }

    void mouseDownView(DraggableTextField& field);
    void mouseUpView(DraggableTextField& field);

protected:
    void buttonAddLayerClicked() override { addNewTextOverlay(); }
    void buttonDoneClicked() override { done(); }
    void backgroundClicked() override;
    void relayout() override;

private:
    class DragForwarder;

    void addField(const std::shared_ptr<OverlayText>& overlay, std::size_t index);
    // Keyboard focus on a layer's field, so typing goes into it.
    void takeKeys(std::size_t index);
    // The marks of the layers' cut edges, drawn afresh after a layout.
    void drawCutMarks();
    void applyLook(std::size_t index);
    Size<double> shownSize(std::size_t index) const;
    // Keeps the layer's centre while its size follows its text and look.
    void place(std::size_t index);
    void updateToolbar(const OverlayText& overlay);
    void selectionChanged();
    void textChanged(DraggableTextField* field);
    void center();
    void order(ExpandableButtonType option);
    int indexOf(const DraggableTextField* field) const;
    // A control's value: editing ends, then `step` runs on the selected layer.
    void controlChanged(const std::function<void(OverlayText&)>& step);

    LayerEditorModel<OverlayText> model_;
    std::vector<DraggableTextField*> fields_;
    // Where a layer is cut at the picture's edges (TextLayerRules::cutMarks).
    std::vector<QPointer<QWidget>> cutMarks_;
    std::weak_ptr<OverlayTextDelegate> delegate_;
    std::shared_ptr<DragForwarder> dragForwarder_;
    ExpandablePicker* buttonAlignment_ = nullptr;
    ExpandableSlider* buttonColor_ = nullptr;
    ExpandableSlider* buttonSize_ = nullptr;
    ExpandablePicker* buttonFont_ = nullptr;
    ExpandablePicker* buttonStyle_ = nullptr;
    ExpandablePicker* buttonMask_ = nullptr;
    ExpandablePicker* buttonOrder_ = nullptr;
    ExpandableDelete* buttonDelete_ = nullptr;
};

}  // namespace sorven::editors
