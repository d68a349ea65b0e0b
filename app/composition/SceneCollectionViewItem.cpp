/*
 * Shows one scene as a tile with a live picture and an editable title, or, given no scene, as the
 * button that adds one. The same tile is configured again and again as the strip reuses it, so
 * what belongs to the former scene is dropped when the scene changes. The scene is held weakly and
 * looked up at each use. Pictures arrive from the composing thread straight into the preview,
 * while clicks, menu choices and title edits leave as delegate requests for the main loop.
 */
#include "app/composition/SceneCollectionViewItem.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/composition/SceneImagePixmap.h"
#include "app/model/shared/RunOnMain.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/AccessibleButton.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/ElidingLineEdit.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::composition {

namespace {

constexpr int tileInset = 4;
constexpr int titleHeight = 20;
constexpr int iconSize = 14;

}  // namespace

SceneCollectionViewItem::SceneCollectionViewItem(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent)
    : CustomView(parent), environment_(std::move(environment)) {
    presentAsButton(this);
}

// Ends the subscription before the child widgets are destroyed, since pictures come in from
// another thread.
SceneCollectionViewItem::~SceneCollectionViewItem() { preview_.cancel(); }

void SceneCollectionViewItem::buildContent() {
    viewBackground_ = make<CustomView>(this);
    viewBackground_->setObjectName("viewBackground");
    viewBackground_->setBackgroundColor(Palette::background2());
    viewBackground_->setCornerRadius(style::sceneItem.cornerRadius);

    viewPreview_ = make<CustomView>(this);
    viewPreview_->setObjectName("viewPreview");
    viewPreview_->setBackgroundColor(Color(0, 0, 0, 1));
    viewPreview_->setCornerRadius(style::sceneItem.previewCornerRadius);
    sampleBufferDisplaySubView_ = new SampleBufferDisplayView(viewPreview_);
    sampleBufferDisplaySubView_->setObjectName("sampleBufferDisplaySubView");
    // A click on the picture falls through to the view under it instead of ending here.
    sampleBufferDisplaySubView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    imageViewIconScreen_ = new QLabel(viewPreview_);
    imageViewIconScreen_->setObjectName("imageViewIconScreen");
    imageViewIconScreen_->setFixedSize(iconSize, iconSize);
    imageViewIconScreen_->setScaledContents(true);
    imageViewIconScreen_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageViewIconScreen_->hide();

    labelTitle_ = new ElidingLineEdit(this);
    labelTitle_->setObjectName("labelTitle");
    labelTitle_->setAccessibleName("Scene title");
    labelTitle_->setFrame(false);
    labelTitle_->setAlignment(Qt::AlignCenter);
    // Takes focus from a click but not from the Tab key, so tabbing through the window does not
    // start a title edit.
    labelTitle_->setFocusPolicy(Qt::ClickFocus);
    labelTitle_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                   .arg(toQColor(Palette::foreground1()).name()));
    // Qt emits this on Return and also when the field loses focus, so clicking elsewhere stores
    // the title too.
    connect(labelTitle_, &QLineEdit::editingFinished, this, [this] { endTextFieldEditing(); });

    viewNewScene_ = make<CustomView>(this);
    viewNewScene_->setObjectName("viewNewScene");
    viewNewScene_->setBorderColor(Palette::foreground2());
    viewNewScene_->setBorderWidth(1);
    viewNewScene_->setCornerRadius(style::sceneItem.newSceneCornerRadius);
    buttonNewScene_ = make<CustomButton>(viewNewScene_);
    buttonNewScene_->setObjectName("buttonNewScene");
    buttonNewScene_->setText(QStringLiteral("+  New scene"));
    buttonNewScene_->setForegroundColor(Palette::foreground1());
    connect(buttonNewScene_, &QAbstractButton::clicked, this, [this] { buttonNewSceneClicked(); });

    // A clear button over the whole tile that catches clicks while the tile is disabled.
    // `setEnabled` shows and hides it, and having no focus policy keeps a click on it from taking
    // the focus.
    buttonPreventClickOnDisabledItem_ = new QPushButton(this);
    buttonPreventClickOnDisabledItem_->setObjectName("buttonPreventClickOnDisabledItem");
    buttonPreventClickOnDisabledItem_->setFlat(true);
    buttonPreventClickOnDisabledItem_->setFocusPolicy(Qt::NoFocus);
    buttonPreventClickOnDisabledItem_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; }"));
}

void SceneCollectionViewItem::setupView() {
    CustomView::setupView();
    setFixedSize(style::toQSize(style::sceneItem.size));
    viewBackground_->hide();
    setEnabled(true);
    // Qt holds back the resize event of a hidden widget until it is shown, so the children are
    // placed here without waiting for it.
    placeContent();
}

void SceneCollectionViewItem::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    placeContent();
}

// The title row's height is taken out of the preview. In a tile 100 high the preview gets 100 - 8
// - 20 = 72 and ends at 4 + 72 = 76, which is where the title starts: 100 - 4 - 20 = 76. The
// new-scene frame has no title and uses both areas.
void SceneCollectionViewItem::placeContent() {
    viewBackground_->setGeometry(rect());
    const int previewWidth = width() - 2 * tileInset;
    const int previewHeight = height() - 2 * tileInset - titleHeight;
    viewPreview_->setGeometry(tileInset, tileInset, previewWidth, previewHeight);
    sampleBufferDisplaySubView_->setGeometry(0, 0, previewWidth, previewHeight);
    imageViewIconScreen_->move(4, 4);
    labelTitle_->setGeometry(tileInset, height() - tileInset - titleHeight, previewWidth, titleHeight);
    viewNewScene_->setGeometry(tileInset, tileInset, previewWidth, height() - 2 * tileInset);
    buttonNewScene_->setGeometry(viewNewScene_->rect());
    buttonPreventClickOnDisabledItem_->setGeometry(rect());
    // The cover has to lie above its siblings, or clicks would reach them first.
    buttonPreventClickOnDisabledItem_->raise();
}

// Safe to repeat for the same scene: the display view and its picture stay, and the subscription
// is renewed. The former id is read before `scene_` is replaced. If the former scene no longer
// exists there is no id to compare, and the tile is treated as showing a different scene.
void SceneCollectionViewItem::configure(const std::shared_ptr<Scene>& scene) {
    const auto previous = scene_.lock();
    const std::optional<UuidBytes> previousID = previous ? std::optional(previous->id()) : std::nullopt;
    scene_ = scene;
    // Comes before the early return below, so a tile that turns into the new-scene button stops
    // receiving the former scene's pictures.
    preview_.cancel();

    const bool isNewSceneTile = !scene;
    setAccessibleName(isNewSceneTile ? QStringLiteral("New scene") : QStringLiteral("Scene"));
    viewPreview_->setVisible(!isNewSceneTile);
    viewNewScene_->setVisible(isNewSceneTile);
    buttonNewScene_->setEnabled(isNewSceneTile);
    labelTitle_->setVisible(!isNewSceneTile);
    if (isNewSceneTile) return;

    if (previousID != scene->id()) {
        // A reused tile must not show the picture of the scene it showed
        // before: a fresh preview has none, and the drawer puts the screen
        // icon back when the new scene shares a screen.
        showScreenIcon(std::nullopt, nullptr);
        sampleBufferDisplaySubView_->deleteLater();
        sampleBufferDisplaySubView_ = new SampleBufferDisplayView(viewPreview_);
        sampleBufferDisplaySubView_->setObjectName("sampleBufferDisplaySubView");
        sampleBufferDisplaySubView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The tile has a fixed size, so no resize is to be expected that would place the
        // replacement.
        sampleBufferDisplaySubView_->setGeometry(viewPreview_->rect());
        // A child made after its parent became visible stays hidden until shown. It also lands on
        // top of its siblings, so it is lowered to keep the screen icon visible.
        sampleBufferDisplaySubView_->show();
        sampleBufferDisplaySubView_->lower();
    }

    if (environment_) {
        // Runs on the thread that composed the picture, straight into the
        // preview's mailbox; the router keeps the scene's last picture.
        auto sink = sampleBufferDisplaySubView_->sink();
        // The callback holds copies of the id and the sink, so it touches neither the tile nor the
        // scene from the composing thread. The id is needed because the publisher's outputs name
        // their scene and may belong to another one.
        const UuidBytes id = scene->id();
        preview_ = environment_->sceneVideoOutputs.sink(
            [sink, id](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
                if (output && output->sceneID == id) sink(output->sampleBuffer);
            });
    }
    // The strip reloads whenever the project changes (a growing clip, a
    // camera that comes and goes): a title being typed stays as typed.
    if (!(labelTitle_->hasFocus() && previousID == scene->id())) showTitle(scene->title());
}

// `available` has three states: none removes the icon, while true and false both show the given
// picture and differ in the stored flag and the accessible name.
void SceneCollectionViewItem::showScreenIcon(std::optional<bool> available, const SceneImages::ImagePtr& icon) {
    iconScreenHasAvailableAppearance_ = available;
    if (!available) {
        imageViewIconScreen_->hide();
        imageViewIconScreen_->clear();
        return;
    }
    imageViewIconScreen_->setPixmap(sceneImagePixmap(icon));
    imageViewIconScreen_->setAccessibleName(*available ? QStringLiteral("Screen shared")
                                                       : QStringLiteral("Screen gone"));
    imageViewIconScreen_->show();
}

void SceneCollectionViewItem::showTitle(const std::string& title) {
    labelTitle_->setText(QString::fromStdString(title));
    // A long title shows its beginning, not the end the cursor went to.
    labelTitle_->setCursorPosition(0);
}

// Qt's own enabled flag is left alone here: the tile is dimmed and the cover takes the clicks. The
// cover's state is the reverse of the tile's.
void SceneCollectionViewItem::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    buttonPreventClickOnDisabledItem_->setEnabled(!enabled);
    buttonPreventClickOnDisabledItem_->setVisible(!enabled);
    setViewAlpha(this, enabled ? enabledAlpha : disabledAlpha);
}

void SceneCollectionViewItem::setItemSelected(bool selected) {
    isSelected_ = selected;
    viewBackground_->setVisible(selected);
    setViewAlpha(labelTitle_, selected ? selectedTitleAlpha : titleAlpha);
    // On losing the selection the tile shows the scene's last picture at once instead of waiting
    // for the next output. Nothing changes if the scene is gone or has no picture yet.
    if (!selected)
        if (const auto scene = scene_.lock())
            if (auto last = scene->lastSampleBuffer()) sampleBufferDisplaySubView_->enqueue(*last);
}

// With no delegate left the request is dropped here; otherwise the weak pointer goes along with
// it.
void SceneCollectionViewItem::ask(std::function<void(ScenesDrawerDelegate&)> request) {
    if (delegate_.expired()) return;
    runOnMain(environment_ ? environment_->main : nullptr, delegate_, std::move(request));
}

void SceneCollectionViewItem::buttonNewSceneClicked() {
    if (scene_.lock()) return;
    ask([](ScenesDrawerDelegate& d) { d.addNewScene(); });
}

void SceneCollectionViewItem::buttonRemoveClicked() {
    // The request holds the scene strongly, so the scene outlives the wait for the main loop even
    // if the tile is given another one meanwhile.
    if (const auto scene = scene_.lock()) ask([scene](ScenesDrawerDelegate& d) { d.confirmRemoveScene(scene); });
}

void SceneCollectionViewItem::buttonDuplicateClicked() {
    if (const auto scene = scene_.lock()) ask([scene](ScenesDrawerDelegate& d) { d.duplicateScene(scene); });
}

// After Return, `clearFocus` makes the field announce the end again from inside this call. The
// flag turns that nested call away, so one edit sends one rename.
void SceneCollectionViewItem::endTextFieldEditing() {
    // Losing the focus below ends the edit a second time.
    if (isEndingEdit_) return;
    isEndingEdit_ = true;
    labelTitle_->clearFocus();
    isEndingEdit_ = false;
    const auto scene = scene_.lock();
    if (!scene) return;
    const std::string text = labelTitle_->text().toStdString();
    // An empty title is not sent; the field goes back to the scene's present title.
    if (text.empty()) {
        showTitle(scene->title());
        return;
    }
    // Taken as typed: not trimmed, and another scene's title is allowed. The
    // presenter stores it in the scene.
    ask([scene, oldTitle = scene->title(), text](ScenesDrawerDelegate& d) { d.renameScene(scene, oldTitle, text); });
}

// Built on first use and kept. The actions look the scene up when triggered, so the same menu
// stays right after the tile is reused.
QMenu* SceneCollectionViewItem::contextMenu() {
    if (contextMenu_) return contextMenu_;
    contextMenu_ = new QMenu(this);
    QAction* remove = contextMenu_->addAction(QStringLiteral("Remove scene"), this, [this] { buttonRemoveClicked(); });
    remove->setShortcut(QKeySequence(Qt::Key_Backspace));
    contextMenu_->addAction(QStringLiteral("Duplicate scene"), this, [this] { buttonDuplicateClicked(); });
    return contextMenu_;
}

void SceneCollectionViewItem::contextMenuEvent(QContextMenuEvent* event) {
    if (!scene_.lock()) return;
    // `popup` returns at once, unlike `exec`, so no nested event loop runs inside this handler.
    contextMenu()->popup(event->globalPos());
}

}  // namespace sorven::composition
