// The filter drawer over the canvas: the looks offered, in their order, the
// current scene's look selected. A pick applies at once through the
// presenter and the drawer stays open; picking the selected look applies it
// again. The main view makes a new one each time the drawer opens.
//
// GUI thread only. Made with make<SelectFilterView>() (MakeView.h).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/composition/CollectionStrip.h"
#include "app/composition/StripDrawerView.h"
#include "app/composition/model/FilterDrawerModel.h"
#include "app/model/shared/SelectFilterDelegate.h"
#include "kit/platform/Executor.h"

namespace sorven::composition {

class ThemesCollectionViewItem;

class SelectFilterView : public StripDrawerView, private ui::CollectionStripDataSource {
    Q_OBJECT
public:
    // `main`: where the presenter is asked; none asks at once.
    explicit SelectFilterView(Executor* main, QWidget* parent = nullptr);
    ~SelectFilterView() override;

    void setupView() override;

    void setFilterDelegate(std::weak_ptr<SelectFilterDelegate> delegate) { filterDelegate_ = std::move(delegate); }
    void setup(std::vector<Theme> themes, const std::optional<Theme>& selected);
    void closeDrawer() override;

    ThemesCollectionViewItem* cell(int item) const;
    const FilterDrawerModel& model() const { return model_; }

private:
    int numberOfSections() override { return 1; }
    int numberOfItems(int section) override { return section == 0 ? static_cast<int>(model_.themes().size()) : 0; }
    QSize itemSize(IndexPath) override { return {FilterDrawerModel::itemWidth, FilterDrawerModel::itemHeight}; }
    QWidget* item(IndexPath path, QWidget* reusable) override;
    void didSelect(IndexPath path) override;

    Executor* main_;
    std::weak_ptr<SelectFilterDelegate> filterDelegate_;
    FilterDrawerModel model_;
};

}  // namespace sorven::composition
