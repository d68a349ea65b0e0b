/*
 * Turns the presenter's nested list of sources into one row of list cells and sends picks back to
 * it. Calls from the presenter and events from the drawer both pass through the adapter, which is
 * linked to each side without owning it. A click goes from the tile to `didSelect`, which marks
 * the tile at once and posts the pick to the main loop; `select` goes the other way and only moves
 * the mark. `reloadData` uses the item model unchecked, so `setupView` must have run before the
 * presenter can ask for a reload.
 */
#include "app/composition/editors/OverlayScreenShareView.h"

#include <QListView>
#include <QStandardItemModel>

#include "app/composition/editors/ScreenShareTile.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::editors {

// The presenter's view and the drawer's delegate, as objects the presenter
// and the drawer may hold weakly.
class OverlayScreenShareView::Adapter final : public OverlayScreenShareViewProtocol, public DrawerViewDelegate {
public:
    // The pointer clears itself when the widget is destroyed, so a call that reaches a surviving
    // adapter does nothing.
    explicit Adapter(OverlayScreenShareView* view) : view_(view) {}
    void reloadData() override {
        if (view_) view_->reloadData();
    }
    void select(const ScreenCaptureSessionInputType& source) override {
        if (view_) view_->select(source);
    }
    void buttonCloseDrawerCicked() override {
        // Until `connectPresenter` has run the weak pointer is empty, and drawer events are
        // dropped.
        if (auto presenter = presenter_.lock()) presenter->buttonCloseDrawerCicked();
    }
    void didShowDrawer() override {
        if (auto presenter = presenter_.lock()) presenter->didShowDrawer();
    }
    void willHideDrawer() override {
        if (auto presenter = presenter_.lock()) presenter->willHideDrawer();
    }
    std::weak_ptr<OverlayScreenSharePresenter> presenter_;

private:
    QPointer<OverlayScreenShareView> view_;
};

OverlayScreenShareView::OverlayScreenShareView(QWidget* parent)
    : DrawerView(parent), adapter_(std::make_shared<Adapter>(this)) {
    setObjectName("OverlayScreenShareView");
}

OverlayScreenShareView::~OverlayScreenShareView() = default;

OverlayScreenShareView* OverlayScreenShareView::createModule(const std::shared_ptr<EditorEnvironment>& environment,
                                                             QWidget* parent) {
    auto* view = make<OverlayScreenShareView>(parent);
    // An environment without this factory still gives a drawer; its presenter is built with a null
    // interactor.
    auto interactor = environment && environment->makeScreenShareInteractor
                          ? environment->makeScreenShareInteractor()
                          : std::shared_ptr<OverlayScreenShareInteractorInput>();
    view->main_ = environment->executor;
    view->connectPresenter(
        std::make_shared<OverlayScreenSharePresenter>(std::move(interactor), *environment->executor));
    return view;
}

void OverlayScreenShareView::setupView() {
    DrawerView::setupView();
    model_ = new QStandardItemModel(this);
    collectionView()->setModel(model_);
    // The gaps are part of each item, so a tile's full height fits the row.
    collectionView()->setSpacing(style::noSpacing);
    collectionView()->setSelectionMode(QAbstractItemView::NoSelection);
    setCollectionHeight(collectionHeight);
    // The presenter need not exist yet: the adapter looks it up at each event, so it can be
    // connected later.
    setDelegate(adapter_);
}

// The order matters. `reloadData` reads through `presenter_` and leaves the drawer empty without
// it, and the presenter needs its view before `viewDidLoad` can show anything.
void OverlayScreenShareView::connectPresenter(std::shared_ptr<OverlayScreenSharePresenter> presenter) {
    presenter_ = std::move(presenter);
    adapter_->presenter_ = presenter_;
    presenter_->setView(adapter_);
    presenter_->viewDidLoad();
}

void OverlayScreenShareView::reloadData() {
    // Resetting the model makes the list discard the widgets placed in its cells, so the raw
    // pointers in `tiles_` are dropped in the same step.
    model_->clear();
    tiles_.clear();
    if (!presenter_) return;
    const auto& sections = presenter_->dataSource();
    QPointer<OverlayScreenShareView> weak(this);
    // Each section adds one cell for its line, so a row number is not a tile number. Sections of
    // 1, 2 and 3 sources make 2 + 3 + 4 = 9 rows but 6 tiles, which is why a tile is recorded with
    // its section and item.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t i = 0; i < sections[s].size(); ++i) {
            auto* item = new QStandardItem();
            item->setSizeHint(QSize(ScreenShareTile::tileWidth + itemSpacing, ScreenShareTile::tileHeight));
            item->setFlags(Qt::ItemIsEnabled);
            model_->appendRow(item);
            auto* tile = new ScreenShareTile();
            tile->configure(sections[s][i]);
            // The list is what the accessibility bus shows of the drawer:
            // its cells, not the tiles placed in them, so a cell carries
            // its tile's name.
            item->setData(tile->accessibleName(), Qt::AccessibleTextRole);
            // The indices are captured by value and stay right until the next reload, which
            // replaces the tiles and their handlers together.
            tile->setClicked([weak, s, i] {
                if (weak) weak->didSelect(s, i);
            });
            // The list takes ownership of the tile here. The item must already be in the model, or
            // its index would be invalid and the tile would not be placed.
            collectionView()->setIndexWidget(item->index(), tile);
            tiles_.push_back({s, i, tile});
        }
        // A line after each section; the last one's is there but clear.
        auto* footer = new QStandardItem();
        footer->setSizeHint(QSize(style::screenShareTile.separatorWidth + itemSpacing, ScreenShareTile::tileHeight));
        footer->setFlags(Qt::NoItemFlags);
        model_->appendRow(footer);
        auto* separator = new DrawerSectionsSeparator();
        separator->setFixedSize(style::screenShareTile.separatorWidth, ScreenShareTile::tileHeight);
        setViewAlpha(separator, s + 1 == sections.size() ? 0.0 : 1.0);
        collectionView()->setIndexWidget(footer->index(), separator);
    }
}

// Marks the first tile with an equal source and stops. A source found in no section leaves the
// present mark alone, and the presenter is not told of a pick.
void OverlayScreenShareView::select(const ScreenCaptureSessionInputType& source) {
    if (!presenter_) return;
    const auto& sections = presenter_->dataSource();
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t i = 0; i < sections[s].size(); ++i)
            if (sections[s][i].source == source) {
                setSelection(s, i);
                return;
            }
}

void OverlayScreenShareView::didSelect(std::size_t section, std::size_t item) {
    if (!presenter_) return;
    setSelection(section, item);
    // Choosing a source changes and saves the project: a task of the main loop.
    runOnMain(
        main_, std::weak_ptr(presenter_),
        [section, item](OverlayScreenSharePresenter& presenter) { presenter.didSelectItem(section, item); },
        MainHop::alwaysPost);
}

void OverlayScreenShareView::setSelection(std::size_t section, std::size_t item) {
    // Visits every tile, so the old mark goes as the new one is set; a pair that matches no tile
    // clears them all.
    for (auto& tile : tiles_) tile.view->setSelected(tile.section == section && tile.item == item);
}

}  // namespace sorven::editors
