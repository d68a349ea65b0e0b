// One tile of the scenes strip: the scene's composed picture, played live as
// the video router publishes it, and its title, which the user renames in
// place; a context menu removes or duplicates the scene. Without a scene the
// same widget is the new-scene tile, whose button adds one. A disabled tile
// (a scene the replayed clip holds no recording of) is drawn at 20 % and a
// transparent shield over it takes its clicks.
//
// The pictures go straight to the preview's mailbox from the router's
// thread; the tile does no work per picture on the GUI thread (the router
// keeps the scene's last picture, which an unselected tile shows again).
//
// GUI thread only. Made with make<SceneCollectionViewItem>() (MakeView.h).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/composition/CollectionStrip.h"
#include "app/composition/CompositionEnvironment.h"
#include "app/model/shared/ScenesDrawerDelegate.h"
#include "app/uikit/CustomView.h"
#include "kit/platform/Cancellable.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace sorven {
class CustomButton;
class SampleBufferDisplayView;
}  // namespace sorven

namespace sorven::composition {

class SceneCollectionViewItem : public CustomView, public ui::CollectionStripItem {
    Q_OBJECT
public:
    static constexpr double enabledAlpha = 1.0;
    static constexpr double disabledAlpha = 0.2;
    static constexpr double selectedTitleAlpha = 1.0;
    static constexpr double titleAlpha = 0.75;

    SceneCollectionViewItem(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent = nullptr);
    ~SceneCollectionViewItem() override;

    void buildContent();
    void setupView() override;

    // None makes the new-scene tile.
    void configure(const std::shared_ptr<Scene>& scene);
    std::shared_ptr<Scene> scene() const { return scene_.lock(); }

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return isSelected_; }
    void setItemSelected(bool selected) override;
    void setDelegate(std::weak_ptr<ScenesDrawerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::optional<bool>& iconScreenHasAvailableAppearance() const { return iconScreenHasAvailableAppearance_; }
    // Shows `icon` for a screen source that is there or not; nothing: the
    // tile's scene shares no screen, and no icon shows.
    void showScreenIcon(std::optional<bool> available, const SceneImages::ImagePtr& icon);

    // Actions, as the buttons, the menu and the title field send them.
    void buttonNewSceneClicked();
    void buttonRemoveClicked();
    void buttonDuplicateClicked();
    void endTextFieldEditing();
    QMenu* contextMenu();

    SampleBufferDisplayView* sampleBufferDisplaySubView() const { return sampleBufferDisplaySubView_; }
    QLineEdit* labelTitle() const { return labelTitle_; }
    QPushButton* buttonPreventClickOnDisabledItem() const { return buttonPreventClickOnDisabledItem_; }
    CustomButton* buttonNewScene() const { return buttonNewScene_; }
    QWidget* viewNewScene() const { return viewNewScene_; }
    QWidget* viewPreview() const { return viewPreview_; }
    QWidget* viewBackground() const { return viewBackground_; }
    QLabel* imageViewIconScreen() const { return imageViewIconScreen_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();
    void showTitle(const std::string& title);
    // The request on the main loop, while the delegate exists.
    void ask(std::function<void(ScenesDrawerDelegate&)> request);

    std::shared_ptr<CompositionEnvironment> environment_;
    std::weak_ptr<Scene> scene_;
    std::weak_ptr<ScenesDrawerDelegate> delegate_;
    std::optional<bool> iconScreenHasAvailableAppearance_;
    bool isEnabled_ = true;
    bool isSelected_ = false;
    bool isEndingEdit_ = false;
    Cancellable preview_;

    QPushButton* buttonPreventClickOnDisabledItem_ = nullptr;
    CustomView* viewNewScene_ = nullptr;
    CustomButton* buttonNewScene_ = nullptr;
    CustomView* viewBackground_ = nullptr;
    CustomView* viewPreview_ = nullptr;
    SampleBufferDisplayView* sampleBufferDisplaySubView_ = nullptr;
    QLineEdit* labelTitle_ = nullptr;
    QLabel* imageViewIconScreen_ = nullptr;
    QPointer<QMenu> contextMenu_;
};

}  // namespace sorven::composition
