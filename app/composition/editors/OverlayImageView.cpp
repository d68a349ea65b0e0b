/*
 * Edits a scene's picture layers: it shows them, lets the user drag and adjust them, and brings
 * new pictures into the project. The model's overlays, the base class's frames and layers_ are
 * parallel lists, so an insertion, removal or move has to reach the three at the same index. A
 * picked file goes from showSystemImagePicker through pickerAnswered, which has it read off the
 * GUI thread, to pictureLoaded, which copies it to the project and adds the layer. Changes to the
 * selection go through selectionChanged, which brings the toolbar, border and geometry back in
 * line with the model.
 */
#include "app/composition/editors/OverlayImageView.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/canvas/ExpandableDelete.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/composition/editors/EditorIcons.h"
#include "app/composition/editors/PictureLoader.h"
#include "app/uikit/DraggableImageView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/ViewEffects.h"
#include "kit/core/Log.h"
#include "kit/scenes/SceneImages.h"

namespace sorven::editors {

namespace {

using T = ExpandableButtonType;

// A layer's picture stretched over its whole frame, each axis on its own.
class StretchedImageView final : public DraggableImageView {
public:
    using DraggableImageView::DraggableImageView;

protected:
    void paintEvent(QPaintEvent*) override {
        // A layer whose picture could not be read keeps its frame and simply draws nothing.
        if (image().isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image());
    }
};

}  // namespace

// Passes the image views' mouse calls on to the editor. The views are handed it as a shared
// pointer, so it could outlive the editor; the QPointer turns late calls into nothing.
class OverlayImageView::DragForwarder final : public DraggableImageViewDelegate {
public:
    explicit DragForwarder(OverlayImageView* editor) : editor_(editor) {}
    void mouseDownView(DraggableImageView& view, QMouseEvent&) override {
        if (editor_) editor_->mouseDownView(view);
    }
    void mouseUpView(DraggableImageView& view, QMouseEvent&) override {
        if (editor_) editor_->mouseUpView(view);
    }

private:
    QPointer<OverlayImageView> editor_;
};

// modelPorts keeps a reference to delegate_ rather than a copy, so a delegate assigned after
// construction is still reached. It reads environment_ from the base class, as the constructor's
// parameter has already been moved from.
OverlayImageView::OverlayImageView(std::shared_ptr<EditorEnvironment> environment, QWidget* parent)
    : LayerEditorFrame(std::move(environment), parent),
      model_(modelPorts<OverlayImage>(delegate_, &OverlayImageDelegate::updateImageOverlays,
                                      &OverlayImageDelegate::showImageBehindHint)),
      dragForwarder_(std::make_shared<DragForwarder>(this)) {
    setObjectName("OverlayImageView");
}

OverlayImageView::~OverlayImageView() = default;

void OverlayImageView::buildContent() {
    LayerEditorFrame::buildContent();
    // The controls take the executor by reference, so the environment must have one by now.
    Executor& executor = *environment_->executor;
    buttonAlignment_ = make<ExpandablePicker>(executor, stackViewButtons());
    buttonAlignment_->setObjectName("buttonAlignment");
    buttonRatio_ = make<ExpandableSlider>(executor, stackViewButtons());
    buttonRatio_->setObjectName("buttonRatio");
    buttonOpacity_ = make<ExpandableSlider>(executor, stackViewButtons());
    buttonOpacity_->setObjectName("buttonOpacity");
    buttonMask_ = make<ExpandablePicker>(executor, stackViewButtons());
    buttonMask_->setObjectName("buttonMask");
    buttonOrder_ = make<ExpandablePicker>(executor, stackViewButtons());
    buttonOrder_->setObjectName("buttonOrder");
    buttonReplace_ = make<ExpandablePicker>(executor, stackViewButtons());
    buttonReplace_->setObjectName("buttonReplace");
    buttonDelete_ = make<ExpandableDelete>(executor, stackViewButtons());
    buttonDelete_->setObjectName("buttonDelete");
}

void OverlayImageView::setupView() {
    LayerEditorFrame::setupView();
    QPointer<OverlayImageView> weak(this);
    // Wraps a step so that it runs on the editor if that still exists. Both lambdas are generic,
    // so the one wrapper serves the pickers' option type, the sliders' double and the delete
    // control's bool.
    auto onValue = [weak](auto step) {
        return [weak, step](auto value) {
            if (weak) step(*weak, value);
        };
    };
    buttonAlignment_->setup(
        {"Center", {T::textAlignment}, collapseOthers(), onValue([](OverlayImageView& v, T) { v.center(); })});
    buttonRatio_->setup({.title = "Scale",
                         .icon = editorIcon("Icon-Image-Size"),
                         .didExpand = collapseOthers(),
                         .value = 100,
                         .minValue = 1,
                         .maxValue = 300,
                         .valueDidChange = onValue([](OverlayImageView& v, double value) {
                             auto layer = v.model_.current();
                             // With no layer selected the slider does nothing. The check also
                             // guards the cast below, since currentIndex() can be negative.
                             if (!layer) return;
                             ImageLayerRules::scale(*layer, value, v.shownSize(std::size_t(v.model_.currentIndex())),
                                                    v.previewSize());
                             v.model_.track("size", AnalyticsProperties{{"size", value}});
                             v.relayout();
                         })});
    buttonOpacity_->setup({.title = "Opacity",
                           .icon = editorIcon("Icon-Text-Color-Light"),
                           .didExpand = collapseOthers(),
                           .value = 100,
                           .minValue = 0,
                           .maxValue = 100,
                           .valueDidChange = onValue([](OverlayImageView& v, double value) {
                               auto layer = v.model_.current();
                               if (!layer) return;
                               ImageLayerRules::setOpacity(*layer, value);
                               // The view has to be set along with the model, because relayout
                               // only touches geometry. A slider value of 35 gives an alpha of
                               // 0.35.
                               setViewAlpha(v.layers_[std::size_t(v.model_.currentIndex())].view, value / 100.0);
                               v.model_.track("opacity", AnalyticsProperties{{"opacity", value / 100.0}});
                           })});
    buttonMask_->setup(
        {"Position", {T::maskForeground, T::maskBackground}, collapseOthers(), onValue([](OverlayImageView& v, T type) {
             v.model_.setMask(type);
         })});
    buttonOrder_->setup({"Order",
                         {T::orderNone, T::orderFront, T::orderBack},
                         collapseOthers(),
                         onValue([](OverlayImageView& v, T type) { v.order(type); })});
    buttonReplace_->setup({"Replace", {T::imageReplace}, collapseOthers(), onValue([](OverlayImageView& v, T) {
                               v.showSystemImagePicker(true);
                           })});
    buttonDelete_->setDidExpand(collapseOthers());
    buttonDelete_->setValueDidChange(
        onValue([](OverlayImageView& v, bool confirmed) { v.deleteCurrentOverlay(confirmed); }));
    for (auto* picker : {buttonAlignment_, buttonReplace_})
        if (picker->labelSubtitle()) picker->labelSubtitle()->hide();
    // This list, not the order of creation in buildContent, decides the order of the controls from
    // top to bottom. Its type is spelled out because the pointers are of different classes.
    for (ExpandableView* control : std::initializer_list<ExpandableView*>{
             buttonAlignment_, buttonRatio_, buttonOpacity_, buttonMask_, buttonOrder_, buttonReplace_, buttonDelete_})
        addControl(control);
    // Behind the person needs the person's mask, which needs vision here.
    followMaskCapability(buttonMask_);
}

// Gives nothing when there is no open project, which callers treat like a missing file.
std::optional<std::filesystem::path> OverlayImageView::imageURL(const OverlayImage& overlay) const {
    const auto timeline = environment_->currentTimeline ? environment_->currentTimeline() : nullptr;
    return timeline ? timeline->imageURL(overlay) : std::nullopt;
}

// Replaces what is shown with those overlays whose picture file exists; the others are dropped.
// With none left it asks the user for a picture instead.
void OverlayImageView::load(const std::vector<std::shared_ptr<OverlayImage>>& overlays) {
    std::vector<std::shared_ptr<OverlayImage>> found;
    for (const auto& overlay : overlays) {
        std::error_code error;
        const auto url = imageURL(*overlay);
        // The overload with an error code reports an unreadable path as "not a file" instead of
        // throwing.
        if (url && std::filesystem::is_regular_file(*url, error)) found.push_back(overlay);
    }
    // The three lists are emptied together before layers are added one by one, so that an index
    // means the same layer in each of them.
    model_.setOverlays({});
    clearLayerFrames();
    layers_.clear();
    if (found.empty()) {
        showSystemImagePicker(false);
        return;
    }
    // Collected over the loop so that the user sees one dialog, even if two of three pictures are
    // too large.
    bool tooLarge = false;
    for (const auto& overlay : found) {
        model_.append(overlay);
        if (!addViewsFromFile(overlay)) tooLarge = true;
    }
    selectionChanged();
    if (tooLarge) showTooLargeAndCommit();
}

// Adds the views even if the file could not be read: without them the frames and layers_ would
// fall out of step with the overlay already in the model. `natural` then stays empty, and
// shownSize gives nothing for the layer.
bool OverlayImageView::addViewsFromFile(const std::shared_ptr<OverlayImage>& overlay) {
    LoadedPicture picture;
    if (const auto url = imageURL(*overlay)) picture = PictureLoader::loadInProcess(*url);
    std::optional<Size<double>> natural;
    if (!picture.image.isNull()) natural = Size<double>{double(picture.image.width()), double(picture.image.height())};
    addViews(overlay, layers_.size(), picture.image, natural);
    return !picture.tooLarge;
}

// Expects the overlay to be in the model already, as the closing relayout takes its position from
// there. `index` may be at most layers_.size(): the frame list clamps it, but the insertion into
// layers_ does not.
void OverlayImageView::addViews(const std::shared_ptr<OverlayImage>& overlay, std::size_t index, const QImage& picture,
                                std::optional<Size<double>> natural) {
    CustomView* frame = insertLayerFrame(index);
    auto* view = make<StretchedImageView>(frame);
    view->setObjectName("layerImage");
    view->setContainerView(frame);
    view->setDraggableDelegate(dragForwarder_);
    view->setImage(picture);
    // Provisional, since the frame has no place of its own until relayout below.
    view->setGeometry(frame->rect());
    view->show();
    // A layer that stores no opacity is opaque.
    setViewAlpha(view, overlay->content().opacity.value_or(1.0));
    layers_.insert(layers_.begin() + std::ptrdiff_t(index), Layer{view, natural});
    relayout();
}

DraggableImageView* OverlayImageView::imageView(std::size_t index) const {
    return index < layers_.size() ? layers_[index].view : nullptr;
}

std::optional<Size<double>> OverlayImageView::shownSize(std::size_t index) const {
    if (index >= layers_.size() || !layers_[index].natural) return std::nullopt;
    // Qualified because this method's own name hides the free function.
    return editors::shownSize(*layers_[index].natural, scale());
}

// Derives the geometry afresh from the model's quads, so rounding in the widgets does not add up
// over repeated calls. The loop ends at the shortest of the three lists, so a list that is ahead
// for a moment does no harm.
void OverlayImageView::relayout() {
    const auto& overlays = model_.overlays();
    const auto& frames = layerFrames();
    for (std::size_t i = 0; i < overlays.size() && i < frames.size() && i < layers_.size(); ++i) {
        frames[i]->setGeometry(toWidget(frameForQuad(overlays[i]->content().position, previewSize())));
        // The view fills its frame and is in the frame's own coordinates, so the frame must be
        // placed first.
        layers_[i].view->setGeometry(frames[i]->rect());
    }
}

// Without a current layer the toolbar keeps its last values, and the negative index leaves no
// border drawn.
void OverlayImageView::selectionChanged() {
    if (auto layer = model_.current()) updateToolbar(*layer);
    drawSelection(model_.currentIndex());
    relayout();
}

// Values the layer does not store show as 100, the same start value setupView gives both sliders.
// A stored mask option other than foreground or background leaves the picker as it was.
void OverlayImageView::updateToolbar(const OverlayImage& overlay) {
    const auto c = overlay.content();
    buttonOpacity_->setValue(c.controlOpacityValue.value_or(100));
    buttonRatio_->setValue(c.controlRatioValue.value_or(100));
    if (c.controlMaskValue)
        if (const auto option = expandableButtonType(*c.controlMaskValue);
            option == T::maskForeground || option == T::maskBackground)
            buttonMask_->select(*option);
}

void OverlayImageView::showSystemImagePicker(bool isReplacingImage) {
    if (!environment_->filePicker) return;
    // The answer arrives later, when the editor may be gone.
    QPointer<OverlayImageView> weak(this);
    environment_->filePicker->pickFile(this, ImageLayerRules::pickerTitle, ImageLayerRules::pickerNameFilters(),
                                       [weak, isReplacingImage](const std::optional<std::filesystem::path>& file) {
                                           if (weak) weak->pickerAnswered(isReplacingImage, file);
                                       });
}

// A cancelled dialog ends in commit(), also when load opened it because there were no layers to
// show.
void OverlayImageView::pickerAnswered(bool isReplacingImage, const std::optional<std::filesystem::path>& file) {
    if (!file) {
        commit();
        return;
    }
    // The layer to replace may have gone while the dialog was open. pictureLoaded checks once
    // more, since reading the file takes time too.
    if (isReplacingImage && !model_.current()) return;
    // Read away from the GUI thread: a picture may take seconds to render.
    if (!environment_->runBlocking) {
        // Without a worker the picture is read here, and the window waits for it.
        pictureLoaded(isReplacingImage, *file, PictureLoader::load(*file));
        return;
    }
    QPointer<OverlayImageView> weak(this);
    // Taken out here so that the worker need not reach through the view for it; the view is
    // touched again only in the posted task.
    Executor* main = environment_->executor;
    environment_->runBlocking([weak, main, isReplacingImage, file = *file] {
        // A std::function must be copyable, and the shared pointer lets its copies share one
        // picture, which the last step then moves out.
        auto picture = std::make_shared<LoadedPicture>(PictureLoader::load(file));
        runOnMain(
            main, weak,
            [isReplacingImage, file, picture](OverlayImageView& view) {
                view.pictureLoaded(isReplacingImage, file, std::move(*picture));
            },
            MainHop::alwaysPost);
    });
}

// Turns a decoded picture into a layer: refuses what cannot be used, makes a PNG if needed, copies
// it to the project, then changes the model and the views. The refusals return before the model or
// the views are touched, so a failure leaves the layers as they were.
void OverlayImageView::pictureLoaded(bool isReplacingImage, const std::filesystem::path& file, LoadedPicture picture) {
    // Replace acts on the layer selected now, when the picture has arrived, not on the one
    // selected when the dialog opened.
    auto old = model_.current();
    if (isReplacingImage && !old) return;
    // Refused before anything is copied into the project.
    if (picture.tooLarge) {
        showTooLargeAndCommit();
        return;
    }
    if (picture.image.isNull()) {
        showUnusable(picture.error.toStdString());
        return;
    }
    const auto timeline = environment_->currentTimeline ? environment_->currentTimeline() : nullptr;
    if (!timeline) return;
    // The compositor draws PNG pictures: any other kind goes into "Media" as
    // a PNG of its decoded, capped picture.
    std::filesystem::path source = file;
    // Declared outside the block because the folder is deleted with this object, and the PNG in it
    // must last until copyImageToMedia has read it.
    QTemporaryDir converted;
    if (!picture.png) {
        // Keeps the file's stem, so "beach.webp" becomes "beach.png".
        source = std::filesystem::path(converted.path().toStdString()) / (file.stem().string() + ".png");
        if (!converted.isValid() || !picture.image.save(QString::fromStdString(source.string()), "PNG")) {
            showUnusable("The picture could not be converted for the project");
            return;
        }
    }
    const auto copied = timeline->copyImageToMedia(source);
    if (const auto* error = std::get_if<std::error_code>(&copied)) {
        const std::string message =
            isReplacingImage ? error->message() : "Error creating image overlay: " + error->message();
        Log::error(message);
        showCopyError(error->message());
        return;
    }
    const auto& copy = std::get<std::filesystem::path>(copied);
    // Measured from the project's copy, the file that addViewsFromFile reads when the layer is
    // loaded again, so the natural size is the same both times.
    const LoadedPicture loaded = PictureLoader::loadInProcess(copy);
    std::optional<Size<double>> natural;
    if (!loaded.image.isNull()) natural = Size<double>{double(loaded.image.width()), double(loaded.image.height())};
    const std::optional<Size<double>> shown =
        natural ? std::optional(editors::shownSize(*natural, scale())) : std::nullopt;
    // The layer refers to the picture by the name of the copy, not by that of the picked file.
    const std::string name = copy.filename().string();
    std::shared_ptr<OverlayImage> layer;
    if (isReplacingImage) {
        layer = ImageLayerRules::replaced(*old, name, shown, previewSize());
        // Read before removeCurrent, which may change the selection, so that the frame and the
        // layers_ entry removed next are those of the same layer. `old` is a shared pointer and
        // stays valid after the removal.
        const auto index = std::size_t(model_.currentIndex());
        model_.removeCurrent();
        removeLayerFrame(index);
        layers_.erase(layers_.begin() + std::ptrdiff_t(index));
        model_.track("replace", AnalyticsProperties{{"scene", model_.title()}});
    } else {
        layer = ImageLayerRules::newOverlay(name, shown, previewSize());
        model_.track("new", AnalyticsProperties{{"scene", model_.title()}});
    }
    // What the compositor draws once the editor hands the layer back.
    layer->setImage(SceneImages::readLayerPicture(copy));
    model_.append(layer);
    // A replacement also goes to the end of the lists, which is the top of the stack: replacing A
    // in A, B, C gives B, C and the new layer.
    addViews(layer, layers_.size(), loaded.image, natural);
    if (!isReplacingImage) model_.track("center", std::nullopt);
    selectionChanged();
}

void OverlayImageView::showTooLargeAndCommit() {
    if (environment_->dialogs) {
        DialogOptions options;
        options.title = tooLargeTitle;
        options.message = tooLargeMessage;
        options.buttons = {DialogButton::ok()};
        environment_->dialogs->show(std::move(options));
    }
    // Runs whether or not there are dialogs to show the message.
    commit();
}

void OverlayImageView::showUnusable(const std::string& message) {
    Log::warning("Image layer refused: " + message);
    showCopyError(message);
}

void OverlayImageView::showCopyError(const std::string& message) {
    if (!environment_->dialogs) return;
    DialogOptions options;
    options.title = unusableTitle;
    options.message = message;
    options.buttons = {DialogButton::ok()};
    environment_->dialogs->show(std::move(options));
}

void OverlayImageView::center() {
    const auto index = model_.currentIndex();
    // Past this check a layer is selected, so current() below can be dereferenced.
    if (index < 0) return;
    // The size is passed back unchanged, so centring moves the layer without scaling it.
    const Rect current = frameForQuad(model_.current()->content().position, previewSize());
    model_.centreCurrent({current.width(), current.height()}, previewSize());
    relayout();
}

void OverlayImageView::order(ExpandableButtonType option) {
    // The picker gives a command rather than holding a state, so it goes back to its neutral
    // option after a pick.
    buttonOrder_->select(T::orderNone);
    // An empty result means the order did not change. `to` counts after the removal, as in
    // moveLayerFrame, so the same pair serves both lists: from 0 to 2 turns A, B, C into B, C, A.
    if (const auto move = model_.order(option)) {
        auto layer = layers_[std::size_t(move->from)];
        layers_.erase(layers_.begin() + move->from);
        layers_.insert(layers_.begin() + move->to, layer);
        moveLayerFrame(std::size_t(move->from), std::size_t(move->to));
        selectionChanged();
    }
}

void OverlayImageView::pasteOverlay() {
    auto copy = model_.paste();
    if (!copy) return;
    // The copy shows the same picture as the layer it was copied from.
    std::size_t from = 0;
    // The model already holds the copy as its last overlay, and the loop stops before it so that
    // the copy is not matched with itself. Among layers of equal content the topmost is taken.
    for (std::size_t i = 0; i + 1 < model_.count(); ++i)
        if (model_.overlays()[i]->content() == copy->content()) from = i;
    if (model_.count() > 1) copy->setImage(model_.overlays()[from]->image());
    // layers_ has no entry for the copy yet, so its size is the index at which the copy belongs.
    addViews(copy, layers_.size(), layers_.empty() ? QImage() : layers_[from].view->image(),
             layers_.empty() ? std::nullopt : layers_[from].natural);
    selectionChanged();
}

void OverlayImageView::deleteCurrentOverlay(bool confirmed) {
    const auto removed = model_.deleteCurrent(confirmed);
    // The views follow only when the model reports the index it removed, so a deletion that did
    // not happen leaves them in place.
    if (removed) {
        removeLayerFrame(std::size_t(*removed));
        layers_.erase(layers_.begin() + *removed);
    }
    if (model_.count() > 0) selectionChanged();
}

// Looks the view up by address, because its index changes when layers are reordered or removed.
// The buttons stay hidden while the mouse is down, and mouseUpView shows them again.
void OverlayImageView::mouseDownView(DraggableImageView& view) {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (layers_[i].view != &view) continue;
        setToolbarVisible(false);
        model_.select(int(i));
        // The same steps as selectionChanged without its relayout, which leaves the frame's
        // geometry to the drag.
        if (auto layer = model_.current()) updateToolbar(*layer);
        drawSelection(model_.currentIndex());
        collapseControls();
        return;
    }
}

void OverlayImageView::mouseUpView(DraggableImageView& view) {
    // Comes before the early return, so that the buttons hidden by the press return even if the
    // selection no longer matches the view.
    setToolbarVisible(true);
    const auto index = model_.currentIndex();
    if (index < 0 || layers_[std::size_t(index)].view != &view) return;
    const Rect moved = fromWidget(layerFrames()[std::size_t(index)]->geometry());
    const Rect current = frameForQuad(model_.current()->content().position, previewSize());
    // The position comes from the widget but the size from the model. A layer 100.4 wide is shown
    // 100 wide, and reading that back would shave off 0.4 on a mere click.
    model_.moveCurrent(Rect::make(moved.minX(), moved.minY(), current.width(), current.height()), previewSize());
    // Puts the frame where the model now has the layer, in case that differs from where it was
    // dropped.
    relayout();
}

}  // namespace sorven::editors
