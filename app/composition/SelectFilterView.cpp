/*
 * Feeds the strip from the model's list of looks and passes picks and the close click to the
 * filter delegate. setupView makes this view the strip's data source, and setup builds on that: it
 * fills the model, reloads the strip and then selects the current look.
 */
#include "app/composition/SelectFilterView.h"

#include "app/composition/ThemesCollectionViewItem.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/MakeView.h"

namespace sorven::composition {

SelectFilterView::SelectFilterView(Executor* main, QWidget* parent)
    : StripDrawerView(FilterDrawerModel::itemHeight, parent), main_(main), model_(main) {}

SelectFilterView::~SelectFilterView() = default;

void SelectFilterView::setupView() {
    StripDrawerView::setupView();
    strip()->setDataSource(this);
    strip()->setSpacing(FilterDrawerModel::spacing);
    strip()->setSectionInset(FilterDrawerModel::spacing);
}

void SelectFilterView::setup(std::vector<Theme> themes, const std::optional<Theme>& selected) {
    model_.setup(std::move(themes), selected);
    strip()->reloadData();
    if (model_.selectedItem()) strip()->selectItem(IndexPath{0, *model_.selectedItem()});
}

ThemesCollectionViewItem* SelectFilterView::cell(int item) const {
    return qobject_cast<ThemesCollectionViewItem*>(strip()->itemAt({0, item}));
}

QWidget* SelectFilterView::item(IndexPath path, QWidget* reusable) {
    auto* cell = qobject_cast<ThemesCollectionViewItem*>(reusable);
    if (!cell) cell = make<ThemesCollectionViewItem>();
    cell->configure(model_.themes()[path.item]);
    // An empty selection equals no index, so without a selected look each cell is drawn
    // unselected.
    cell->setItemSelected(model_.selectedItem() == path.item);
    return cell;
}

void SelectFilterView::didSelect(IndexPath path) {
    const auto theme = model_.pick(path.item);
    if (!theme) return;
    // The look is captured by value, since the request may run after this method has returned.
    runOnMain(main_, filterDelegate_, [theme = *theme](SelectFilterDelegate& d) { d.selectTheme(theme); });
}

// Only tells the delegate; the drawer does not hide or delete itself here.
void SelectFilterView::closeDrawer() {
    runOnMain(main_, filterDelegate_, [](SelectFilterDelegate& d) { d.filterDrawerDidClose(); });
}

}  // namespace sorven::composition
