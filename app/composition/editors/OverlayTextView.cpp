/*
 * Edits text layers as text fields laid over the preview. The model's list, the layer frames and
 * `fields_` share one order, so an index names the same layer in all three, and adding, moving or
 * deleting a layer has to touch each of them. Input from a control, the keyboard or a drag is
 * written to the layer's content first, and `relayout` then derives fonts, geometry and cut marks
 * from that content. `buildContent` creates the controls that `setupView` wires, so it must come
 * first. `done` ends typing and commits the list.
 */
#include "app/composition/editors/OverlayTextView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "app/canvas/ExpandableDelete.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/composition/editors/EditorIcons.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/DraggableTextField.h"
#include "app/uikit/MakeView.h"
#include "kit/scenes/render/FontResolver.h"

namespace sorven::editors {

namespace {

using T = ExpandableButtonType;

// Takes the low 24 bits as red, green and blue and ignores higher ones: 0xFF8000 gives 255, 128,
// 0. The colour is opaque.
QColor colorOf(std::int64_t hex) { return QColor(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF)); }

}  // namespace

// One forwarder serves all the fields. Its pointer to the editor clears itself, so a press or
// release delivered after the editor is destroyed does nothing.
class OverlayTextView::DragForwarder final : public DraggableTextFieldDelegate {
public:
    explicit DragForwarder(OverlayTextView* editor) : editor_(editor) {}
    void mouseDownView(DraggableTextField& field, QMouseEvent&) override {
        if (editor_) editor_->mouseDownView(field);
    }
    void mouseUpView(DraggableTextField& field, QMouseEvent&) override {
        if (editor_) editor_->mouseUpView(field);
    }

private:
    QPointer<OverlayTextView> editor_;
};

OverlayTextView::OverlayTextView(std::shared_ptr<EditorEnvironment> environment, QWidget* parent)
    : LayerEditorFrame(std::move(environment), parent),
      model_(modelPorts<OverlayText>(delegate_, &OverlayTextDelegate::updateTextOverlays,
                                     &OverlayTextDelegate::showTextBehindHint)),
      dragForwarder_(std::make_shared<DragForwarder>(this)) {
    setObjectName("OverlayTextView");
}

OverlayTextView::~OverlayTextView() = default;

void OverlayTextView::buildContent() {
    LayerEditorFrame::buildContent();
    Executor& executor = *environment_->executor;
    auto picker = [&](ExpandablePicker*& field, const char* name) {
        field = make<ExpandablePicker>(executor, stackViewButtons());
        field->setObjectName(name);
    };
    auto slider = [&](ExpandableSlider*& field, const char* name) {
        field = make<ExpandableSlider>(executor, stackViewButtons());
        field->setObjectName(name);
    };
    picker(buttonAlignment_, "buttonAlignment");
    slider(buttonColor_, "buttonColor");
    buttonColor_->setAccessibleName("Color");
    slider(buttonSize_, "buttonSize");
    picker(buttonFont_, "buttonFont");
    picker(buttonStyle_, "buttonStyle");
    picker(buttonMask_, "buttonMask");
    picker(buttonOrder_, "buttonOrder");
    buttonDelete_ = make<ExpandableDelete>(executor, stackViewButtons());
    buttonDelete_->setObjectName("buttonDelete");
    buttonAddNewLayer()->setText("+ Text");
}

void OverlayTextView::setupView() {
    LayerEditorFrame::setupView();
    // The callbacks below capture this pointer instead of `this`, and it reads as null once the
    // editor is destroyed.
    QPointer<OverlayTextView> weak(this);
    // Expanding a control ends typing and closes the others.
    const ExpandableView::DidExpand didExpand = [weak](ExpandableView* expanding) {
        if (!weak) return;
        weak->endEditing();
        weak->collapseControls(expanding);
    };
    // Wraps a method that takes an option as a guarded callback. `data()` is needed because
    // QPointer has no `->*` operator.
    auto onOption = [weak](void (OverlayTextView::*step)(T)) {
        return [weak, step](T type) {
            if (weak) (weak.data()->*step)(type);
        };
    };
    buttonAlignment_->setup({"Center", {T::textAlignment}, didExpand, [weak](T) {
                                 if (weak) weak->center();
                             }});
    // The starting value of 100 is also what `updateToolbar` shows for a layer that has no stored
    // colour value.
    buttonColor_->setup({.title = "Color",
                         .icon = editorIcon("Icon-Text-Color-Light"),
                         .didExpand = didExpand,
                         .value = 100,
                         .minValue = 0,
                         .maxValue = 100,
                         .valueDidChange = [weak](double v) {
                             if (!weak) return;
                             // Capturing `v` by reference is fine because `controlChanged` runs
                             // the step before it returns.
                             weak->controlChanged([&](OverlayText& layer) {
                                 weak->model_.track("color", TextLayerRules::setColor(layer, v));
                             });
                         }});
    buttonSize_->setup({.title = "Text Size",
                        .icon = editorIcon("Icon-Text-Size"),
                        .didExpand = didExpand,
                        .value = TextLayerRules::defaultSize,
                        .minValue = TextLayerRules::minSize,
                        .maxValue = TextLayerRules::maxSize,
                        .valueDidChange = [weak](double v) {
                            if (!weak) return;
                            weak->controlChanged([&](OverlayText& layer) {
                                // `setSize` may return nothing; no event is tracked then, but
                                // `controlChanged` still measures and places the layer.
                                if (auto properties = TextLayerRules::setSize(layer, v))
                                    weak->model_.track("size", properties);
                            });
                        }});
    buttonFont_->setup({"Font", availableFonts(), didExpand, [weak](T type) {
                            if (!weak) return;
                            weak->controlChanged([&](OverlayText& layer) {
                                weak->model_.track("font", TextLayerRules::setFont(layer, type));
                            });
                        }});
    buttonStyle_->setup(
        {"Style", {T::textBold, T::textRegular, T::textItalic, T::textUnderline}, didExpand, [weak](T type) {
             if (!weak) return;
             weak->controlChanged([&](OverlayText& layer) {
                 if (auto properties = TextLayerRules::setStyle(layer, type)) weak->model_.track("style", properties);
             });
         }});
    // Goes to the model directly and not through `controlChanged`, so the layer is neither
    // measured nor placed again.
    buttonMask_->setup({"Position", {T::maskForeground, T::maskBackground}, didExpand, [weak](T type) {
                            if (!weak) return;
                            weak->endEditing();
                            weak->model_.setMask(type);
                        }});
    buttonOrder_->setup(
        {"Order", {T::orderNone, T::orderFront, T::orderBack}, didExpand, onOption(&OverlayTextView::order)});
    buttonDelete_->setDidExpand(didExpand);
    buttonDelete_->setValueDidChange([weak](bool confirmed) {
        if (weak) weak->deleteCurrentOverlay(confirmed);
    });
    for (auto* control : {buttonColor_, buttonSize_})
        if (control->labelSubtitle()) control->labelSubtitle()->hide();
    if (buttonAlignment_->labelSubtitle()) buttonAlignment_->labelSubtitle()->hide();
    for (ExpandableView* control :
         std::initializer_list<ExpandableView*>{buttonAlignment_, buttonColor_, buttonSize_, buttonFont_, buttonStyle_,
                                                buttonMask_, buttonOrder_, buttonDelete_})
        addControl(control);
    followMaskCapability(buttonMask_);
}

// Style flags that are unset count as false. The same function serves measuring at output size and
// drawing at canvas size; only `pixelSize` differs, so both use the same face.
QFont OverlayTextView::fontFor(const OverlayText::Content& c, double pixelSize) {
    // The compositor draws with the same resolver, so the canvas and the output agree.
    const ResolvedFont face = FontResolver::resolve(c.fontName, c.isBold.value_or(false), c.isItalic.value_or(false));
    QFont font(QString::fromStdString(face.family));
    // QFont's named weights run from 100 to 900, so a resolved weight outside that range is
    // brought to the nearer end.
    font.setWeight(QFont::Weight(std::clamp(face.weight, 100, 900)));
    font.setItalic(face.isSlanted());
    font.setStretch(face.width);
    // QFont takes whole pixels and refuses zero, so the size is rounded and kept at 1 or more:
    // 19.5 becomes 20, and 0.3 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setUnderline(c.isUnderlined.value_or(false));
    return font;
}

// Measures the text as one line in output pixels, whatever the preview's size. At font size 100
// the padding is 10 a side, so text 250.3 wide gives 270.3, rounded up to 271. Empty text still
// gives a box 20 wide and one line high, which leaves something to click.
Size<double> OverlayTextView::fittedSize(const OverlayText::Content& c) {
    const double fontSize = c.fontSize.value_or(TextLayerRules::defaultSize);
    const QFontMetricsF metrics(fontFor(c, fontSize));
    const QString text = QString::fromStdString(c.text.value_or(""));
    // A little room on either side, so the caret and slanted faces fit.
    const double padding = fontSize * 0.1;
    return {std::ceil(metrics.horizontalAdvance(text) + 2 * padding), std::ceil(metrics.height())};
}

void OverlayTextView::load(const std::vector<std::shared_ptr<OverlayText>>& overlays) {
    // Works on a copy, so the test at the end can still tell from `overlays` whether the layer was
    // made here or passed in.
    auto list = overlays;
    if (list.empty()) list.push_back(TextLayerRules::makeNew(nullptr));
    model_.setOverlays({});
    for (const auto& overlay : list) {
        // The model comes first: `addField` reads the layer's content back from it by index.
        model_.append(overlay);
        addField(overlay, fields_.size());
    }
    selectionChanged();
    // A layer made here waits for its text: the keys go to it at once.
    if (overlays.empty()) takeKeys(fields_.size() - 1);
}

void OverlayTextView::takeKeys(std::size_t index) {
    // The field stays read-only: its first typed key starts the editing
    // and replaces the prompt.
    if (index < fields_.size()) fields_[index]->setFocus(Qt::OtherFocusReason);
}

// The layer must already be in the model at `index`. Adds its frame and field there, gives the
// layer a position if it has none, and lays everything out.
void OverlayTextView::addField(const std::shared_ptr<OverlayText>& overlay, std::size_t index) {
    CustomView* frame = insertLayerFrame(index);
    auto* field = make<DraggableTextField>(frame);
    field->setObjectName("layerText");
    field->setAccessibleName("Text layer");
    // Read-only doubles as the editing state: `isEditingText` and `endEditing` have no other flag
    // to tell whether a field is being typed in.
    field->setReadOnly(true);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setTextMargins(0, 0, 0, 0);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0; }");
    field->setContainerView(frame);
    field->setDraggableDelegate(dragForwarder_);
    field->setText(QString::fromStdString(overlay->content().text.value_or("")));
    // A new layer's prompt goes at the first key, until something is typed.
    field->setSelectsAllWhenEditing(overlay->content().text == TextLayerRules::newText);
    field->show();
    QPointer<DraggableTextField> weakField(field);
    // `textEdited` fires for the user's edits and not for `setText`, so filling the field above
    // neither writes to the layer nor clears the select-all setting.
    connect(field, &QLineEdit::textEdited, this, [this, weakField] {
        if (!weakField) return;
        weakField->setSelectsAllWhenEditing(false);
        textChanged(weakField);
    });
    connect(field, &QLineEdit::editingFinished, this, [this] { endEditing(); });
    // Inserted before `applyLook`, which looks the field up by index and would return early or
    // style the wrong one.
    fields_.insert(fields_.begin() + std::ptrdiff_t(index), field);
    applyLook(index);
    // `relayout` skips a layer that has no position, so one without it is centred at its measured
    // size first. A stored position is kept.
    if (!overlay->content().position)
        LayerKind<OverlayText>::setPosition(*overlay,
                                            quadForFrame(centredFrame(shownSize(index), previewSize()), previewSize()));
    relayout();
    // The field's size settles once it has been laid out.
    QPointer<OverlayTextView> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak) weak->relayout();
    });
}

// Sets only the font and the text colour; geometry is left to `relayout`. With the preview 960
// wide the scale is 0.5, so text of size 80 is drawn at 40 pixels.
void OverlayTextView::applyLook(std::size_t index) {
    if (index >= fields_.size()) return;
    const auto c = model_.overlays()[index]->content();
    DraggableTextField* field = fields_[index];
    // Drawn at the canvas scale: the output size times the preview's share of 1920.
    field->setFont(fontFor(c, c.fontSize.value_or(TextLayerRules::defaultSize) * scale()));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colorOf(c.textColor.value_or(TextLayerRules::defaultColor)));
    field->setPalette(palette);
}

// The measured output size brought to the preview's scale. The qualified call reaches the free
// function, which this method's name would otherwise hide.
Size<double> OverlayTextView::shownSize(std::size_t index) const {
    return editors::shownSize(fittedSize(model_.overlays()[index]->content()), scale());
}

// The stored position supplies only the top left corner; width and height are measured afresh,
// since they follow from the text and font. Nothing is written back to the layers, so it can run
// as often as needed.
void OverlayTextView::relayout() {
    const auto& overlays = model_.overlays();
    const auto& frames = layerFrames();
    // Stops at the shortest list because a new layer enters the three one after another, and a
    // layout may come in between.
    for (std::size_t i = 0; i < overlays.size() && i < frames.size() && i < fields_.size(); ++i) {
        applyLook(i);
        const auto position = overlays[i]->content().position;
        if (!position) continue;
        const Rect frame = frameForQuad(*position, previewSize());
        const Size<double> size = shownSize(i);
        frames[i]->setGeometry(toWidget(Rect::make(frame.minX(), frame.minY(), size.width, size.height)));
        // Follows the frame's new geometry, as the field fills the frame from its own origin.
        fields_[i]->setGeometry(frames[i]->rect());
    }
    drawCutMarks();
}

// Marks are thrown away and rebuilt on each layout, so none is left behind when a layer moves,
// shrinks or is deleted.
void OverlayTextView::drawCutMarks() {
    for (auto& mark : cutMarks_) delete mark.data();
    cutMarks_.clear();
    const auto& overlays = model_.overlays();
    const auto& frames = layerFrames();
    for (std::size_t i = 0; i < overlays.size() && i < frames.size() && i < fields_.size(); ++i) {
        const auto position = overlays[i]->content().position;
        if (!position) continue;
        const Rect frame = frameForQuad(*position, previewSize());
        const Size<double> size = shownSize(i);
        // The same rectangle `relayout` gives the frame, but before rounding to whole widget
        // pixels. The two must be worked out alike, or the marks would drift from the text.
        const Rect layer = Rect::make(frame.minX(), frame.minY(), size.width, size.height);
        for (const Rect& cut : TextLayerRules::cutMarks(layer, previewSize())) {
            // The mark is a sibling of the frame, so it shares the frame's coordinates and is not
            // clipped to it.
            auto* mark = make<CustomView>(frames[i]->parentWidget());
            mark->setObjectName("textCutMark");
            mark->setAccessibleName("Text cut here");
            mark->setBackgroundColor(Palette::warning());
            // The mark lies above the field, so it must let presses through for the text under it
            // to be selected and dragged.
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            mark->setGeometry(toWidget(cut));
            mark->show();
            mark->raise();
            cutMarks_.emplace_back(mark);
        }
    }
}

// Called once the content has changed, as new text or a new font changes the size. `relayout`
// keeps the top left corner, so without this step text would grow to the right only. Resizing
// about the centre spreads the change: a layer from 50 to 150 that becomes 140 wide then runs from
// 30 to 170.
void OverlayTextView::place(std::size_t index) {
    auto layer = model_.overlays()[index];
    if (const auto position = layer->content().position)
        LayerKind<OverlayText>::setPosition(*layer, resizedAboutCentre(*position, shownSize(index), previewSize()));
    relayout();
}

// The common path for controls that alter the selected layer's look. Typing ends first, the step
// changes the content, and only then is the layer measured. With no layer selected the step is not
// run, so nothing is tracked either.
void OverlayTextView::controlChanged(const std::function<void(OverlayText&)>& step) {
    endEditing();
    auto layer = model_.current();
    if (!layer) return;
    step(*layer);
    place(std::size_t(model_.currentIndex()));
}

// Shows the selected layer's stored control values. The pickers and sliders treat a missing value
// differently: a picker keeps what it showed, while a slider goes to its default.
void OverlayTextView::updateToolbar(const OverlayText& overlay) {
    const auto c = overlay.content();
    auto select = [](ExpandablePicker* picker, const std::optional<std::string>& raw,
                     std::initializer_list<T> allowed) {
        if (!raw) return;
        const auto option = expandableButtonType(*raw);
        // A name that is a valid option but belongs to another picker is passed over too, such as
        // a style name stored as the font value.
        if (option && std::find(allowed.begin(), allowed.end(), *option) != allowed.end()) picker->select(*option);
    };
    select(buttonMask_, c.controlMaskValue, {T::maskForeground, T::maskBackground});
    select(buttonFont_, c.controlFontValue,
           {T::textFontSFPro, T::textFontGeorgia, T::textFontRockwell, T::textFontFutura,
            T::textFontAvenirNextCondensed, T::textFontSignPainterHouseScript});
    select(buttonStyle_, c.controlStyleValue, {T::textBold, T::textRegular, T::textItalic, T::textUnderline});
    buttonColor_->setValue(c.controlColorValue.value_or(100));
    buttonSize_->setValue(c.controlSizeValue.value_or(TextLayerRules::defaultSize));
}

// With no layer selected the toolbar keeps its last values, while the border and the layout are
// still brought up to date.
void OverlayTextView::selectionChanged() {
    if (auto layer = model_.current()) updateToolbar(*layer);
    drawSelection(model_.currentIndex());
    relayout();
}

void OverlayTextView::addNewTextOverlay() {
    endEditing();
    // The last layer in the list is handed over, not the selected one, and null when the list is
    // empty.
    auto layer = TextLayerRules::makeNew(model_.overlays().empty() ? nullptr : model_.overlays().back());
    model_.append(layer);
    addField(layer, fields_.size());
    selectionChanged();
    // Comes last, when the field is in place and laid out, so the user can type straight away.
    takeKeys(fields_.size() - 1);
    model_.track("new", AnalyticsProperties{{"scene", model_.title()}});
}

// No text has to be saved here, because `textChanged` has already stored each edit. Only the
// selected layer is tested for emptiness; a text of spaces counts as text and stays.
void OverlayTextView::done() {
    endEditing();
    auto layer = model_.current();
    // The field stays on screen until the editor has gone.
    if (layer && layer->content().text.value_or("").empty()) model_.removeCurrent();
    model_.commit();
}

// Called before most actions so that no field is left open. It is harmless when nothing is being
// typed.
void OverlayTextView::endEditing() {
    for (auto* field : fields_) {
        // Dropping the focus can emit `editingFinished`, which calls this method again. The field
        // has no focus by then, so the nested call goes straight to the read-only step and the
        // recursion ends.
        if (!field->isReadOnly() && field->hasFocus()) field->clearFocus();
        field->setReadOnly(true);
    }
}

bool OverlayTextView::isEditingText() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const DraggableTextField* f) { return !f->isReadOnly(); });
}

// Gives -1 for a field that is not in the list; the callers test for it before using the result as
// an index.
int OverlayTextView::indexOf(const DraggableTextField* field) const {
    const auto found = std::find(fields_.begin(), fields_.end(), field);
    return found == fields_.end() ? -1 : int(found - fields_.begin());
}

DraggableTextField* OverlayTextView::textField(std::size_t index) const {
    return index < fields_.size() ? fields_[index] : nullptr;
}

// Runs at each edit, so the layer's text is current before typing ends. `place` comes after the
// update because it measures the stored text, not the field's.
void OverlayTextView::textChanged(DraggableTextField* field) {
    const int index = indexOf(field);
    if (index < 0) return;
    const std::string text = field->text().toStdString();
    model_.overlays()[std::size_t(index)]->update([&](OverlayText::Content& c) { c.text = text; });
    place(std::size_t(index));
}

void OverlayTextView::center() {
    endEditing();
    if (!model_.current()) return;
    model_.centreCurrent(shownSize(std::size_t(model_.currentIndex())), previewSize());
    // A plain layout is enough here: centring moves the layer but leaves its size alone.
    relayout();
}

void OverlayTextView::order(ExpandableButtonType option) {
    endEditing();
    // Put back at once, so the picker acts as a command and does not show the last move as a
    // lasting setting.
    buttonOrder_->select(T::orderNone);
    // `to` is an index in the list after the field has been taken out. With fields A, B, C, a move
    // from 0 to 2 leaves B, C and then inserts at 2, giving B, C, A. The frames make the same
    // move; with no move returned, nothing shifts.
    if (const auto move = model_.order(option)) {
        auto* field = fields_[std::size_t(move->from)];
        fields_.erase(fields_.begin() + move->from);
        fields_.insert(fields_.begin() + move->to, field);
        moveLayerFrame(std::size_t(move->from), std::size_t(move->to));
        selectionChanged();
    }
}

// The model already holds the copy when it returns, so only the frame and field are added, at the
// end. With nothing to paste the editor is left as it was.
void OverlayTextView::pasteOverlay() {
    auto copy = model_.paste();
    if (!copy) return;
    addField(copy, fields_.size());
    // The toolbar keeps what it showed; only the border follows the new layer.
    drawSelection(model_.currentIndex());
    relayout();
}

// The model decides whether anything goes and returns the index it removed. The field is a child
// of its frame, so its pointer must leave `fields_` along with the frame, or later loops would use
// a deleted widget.
void OverlayTextView::deleteCurrentOverlay(bool confirmed) {
    endEditing();
    const auto removed = model_.deleteCurrent(confirmed);
    if (removed) {
        removeLayerFrame(std::size_t(*removed));
        fields_.erase(fields_.begin() + *removed);
    }
    // Also runs when nothing was removed, and so refreshes the toolbar. With no layers left, the
    // toolbar and border are not updated.
    if (model_.count() > 0) selectionChanged();
}

void OverlayTextView::backgroundClicked() {
    endEditing();
    LayerEditorFrame::backgroundClicked();
}

void OverlayTextView::mouseDownView(DraggableTextField& field) {
    const int index = indexOf(&field);
    if (index < 0) return;
    // A press in the field being typed in only moves the caret, so typing goes on; a press in any
    // other field ends it.
    if (field.isReadOnly()) endEditing();
    model_.select(index);
    if (auto layer = model_.current()) updateToolbar(*layer);
    drawSelection(index);
    collapseControls();
    relayout();
}

void OverlayTextView::mouseUpView(DraggableTextField& field) {
    const int index = indexOf(&field);
    if (index < 0) return;
    // The drag has moved the frame widget, not the layer, so the new corner is read from the
    // frame. The size is measured again because widget geometry holds whole pixels: a width of
    // 135.5 would come back rounded, and the error could build up from drag to drag.
    const Rect moved = fromWidget(layerFrames()[std::size_t(index)]->geometry());
    const Size<double> size = shownSize(std::size_t(index));
    model_.select(index);
    model_.moveCurrent(Rect::make(moved.minX(), moved.minY(), size.width, size.height), previewSize());
    // Puts the frame where the stored position says and moves the cut marks to match.
    relayout();
}

}  // namespace sorven::editors
