// The image layer editor: every picture layer of the current scene as a
// draggable picture over the live preview, with the Center, Scale,
// Opacity, Position, Order, Replace and Delete controls, pictures added
// through the file picker and copied into the project's "Media" folder,
// and the commit of its list to the main presenter.
//
// Built by the main view each time the editor opens; holds the presenter
// weakly and does nothing presenter-bound once it is gone. GUI thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/composition/editors/LayerEditorFrame.h"
#include "app/composition/editors/PictureLoader.h"
#include "app/composition/editors/model/ImageLayerRules.h"
#include "app/composition/editors/model/LayerEditorModel.h"
#include "app/model/shared/OverlayImageDelegate.h"

namespace sorven {
class DraggableImageView;
class ExpandableDelete;
class ExpandablePicker;
class ExpandableSlider;
}  // namespace sorven

namespace sorven::editors {

class OverlayImageView final : public LayerEditorFrame {
    Q_OBJECT
public:
    static constexpr const char* tooLargeTitle = "Image is too large";
    static constexpr const char* tooLargeMessage = "Images cannot have more pixels than 7680x4320 (33 megapixels).";
    static constexpr const char* unusableTitle = "Unable to add image";

    explicit OverlayImageView(std::shared_ptr<EditorEnvironment> environment, QWidget* parent = nullptr);
    ~OverlayImageView() override;

    void buildContent();
    void setupView() override;

    void setDelegate(std::weak_ptr<OverlayImageDelegate> delegate) { delegate_ = std::move(delegate); }

    void load(const std::vector<std::shared_ptr<OverlayImage>>& overlays);
    void showSystemImagePicker(bool isReplacingImage);
    // The picker's answer: a file to add (or to put in place of the
    // selected layer), or nothing, which commits. The file is read away
    // from the GUI thread (the environment's runBlocking); a picture that
    // cannot be used is refused with a dialog and adds no layer.
    void pickerAnswered(bool isReplacingImage, const std::optional<std::filesystem::path>& file);

    void copyCurrentOverlay() { model_.copyCurrent(); }
    void pasteOverlay();
    void deleteCurrentOverlay(bool confirmed);
    // Return and Done: the list, unchanged, to the presenter.
    void commit() { model_.commit(); }

    const std::vector<std::shared_ptr<OverlayImage>>& overlays() const { return model_.overlays(); }
    int currentIndex() const { return model_.currentIndex(); }
    DraggableImageView* imageView(std::size_t index) const;

    ExpandablePicker* buttonAlignment() const { return buttonAlignment_; }
    ExpandableSlider* buttonRatio() const { return buttonRatio_; }
    ExpandableSlider* buttonOpacity() const { return buttonOpacity_; }
    ExpandablePicker* buttonMask() const { return buttonMask_; }
    ExpandablePicker* buttonOrder() const { return buttonOrder_; }
    ExpandablePicker* buttonReplace() const { return buttonReplace_; }
    ExpandableDelete* buttonDelete() const { return buttonDelete_; }

    // The draggable views' presses and releases.
    void mouseDownView(DraggableImageView& view);
    void mouseUpView(DraggableImageView& view);

protected:
    void buttonAddLayerClicked() override { showSystemImagePicker(false); }
    void buttonDoneClicked() override { commit(); }
    void relayout() override;

private:
    struct Layer {
        DraggableImageView* view = nullptr;
        // The picture's capped size in output pixels; none while it has none.
        std::optional<Size<double>> natural;
    };
    class DragForwarder;

    void addViews(const std::shared_ptr<OverlayImage>& overlay, std::size_t index, const QImage& picture,
                  std::optional<Size<double>> natural);
    // Reads the record's file; false when it is too large (the dialog and
    // the commit follow).
    bool addViewsFromFile(const std::shared_ptr<OverlayImage>& overlay);
    void updateToolbar(const OverlayImage& overlay);
    void selectionChanged();
    std::optional<Size<double>> shownSize(std::size_t index) const;
    std::optional<std::filesystem::path> imageURL(const OverlayImage& overlay) const;
    void showTooLargeAndCommit();
    void showCopyError(const std::string& message);
    void showUnusable(const std::string& message);
    void pictureLoaded(bool isReplacingImage, const std::filesystem::path& file, LoadedPicture picture);
    void center();
    void order(ExpandableButtonType option);

    LayerEditorModel<OverlayImage> model_;
    std::vector<Layer> layers_;
    std::weak_ptr<OverlayImageDelegate> delegate_;
    std::shared_ptr<DragForwarder> dragForwarder_;
    ExpandablePicker* buttonAlignment_ = nullptr;
    ExpandableSlider* buttonRatio_ = nullptr;
    ExpandableSlider* buttonOpacity_ = nullptr;
    ExpandablePicker* buttonMask_ = nullptr;
    ExpandablePicker* buttonOrder_ = nullptr;
    ExpandablePicker* buttonReplace_ = nullptr;
    ExpandableDelete* buttonDelete_ = nullptr;
};

}  // namespace sorven::editors
