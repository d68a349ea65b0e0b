#include "app/composition/SelectFilterView.h"

#include <QListView>

#include "app/composition/DrawerForwarder.h"
#include "app/composition/ThemesCollectionViewItem.h"
#include "app/uikit/MakeView.h"

namespace sorven::composition {

SelectFilterView::SelectFilterView(QWidget* parent) : DrawerView(parent) {}

SelectFilterView::~SelectFilterView() = default;

void SelectFilterView::buildContent() {
    DrawerView::buildContent();
    strip_ = make<ui::CollectionStrip>(this);
    strip_->setObjectName("collectionView");
}

void SelectFilterView::setupView() {
    DrawerView::setupView();
    setCollectionHeight(FilterDrawerModel::itemHeight);
    QPointer<SelectFilterView> weak(this);
    drawerForwarder_ = std::make_shared<DrawerForwarder>([weak] {
        if (weak) weak->closeDrawer();
    });
    setDelegate(drawerForwarder_);
    collectionView()->hide();
    collectionView()->setFocusProxy(strip_);
    strip_->setDataSource(this);
    strip_->setSpacing(FilterDrawerModel::spacing);
    strip_->setSectionInset(FilterDrawerModel::spacing);
}

void SelectFilterView::resizeEvent(QResizeEvent* event) {
    DrawerView::resizeEvent(event);
    strip_->setGeometry(collectionView()->geometry());
}

void SelectFilterView::setup(std::vector<Theme> themes, const std::optional<Theme>& selected) {
    model_.setup(std::move(themes), selected);
    strip_->reloadData();
    if (model_.selectedItem()) strip_->selectItem(IndexPath{0, *model_.selectedItem()});
}

ThemesCollectionViewItem* SelectFilterView::cell(int item) const {
    return qobject_cast<ThemesCollectionViewItem*>(strip_->itemAt({0, item}));
}

QWidget* SelectFilterView::item(IndexPath path, QWidget* reusable) {
    auto* cell = qobject_cast<ThemesCollectionViewItem*>(reusable);
    if (!cell) cell = make<ThemesCollectionViewItem>();
    cell->configure(model_.themes()[path.item]);
    cell->setItemSelected(model_.selectedItem() == path.item);
    return cell;
}

void SelectFilterView::didSelect(IndexPath path) {
    const auto theme = model_.pick(path.item);
    if (!theme) return;
    if (auto delegate = filterDelegate_.lock()) delegate->selectTheme(*theme);
}

void SelectFilterView::closeDrawer() {
    if (auto delegate = filterDelegate_.lock()) delegate->filterDrawerDidClose();
}

}  // namespace sorven::composition
