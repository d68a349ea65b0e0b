#include "app/composition/model/FilterDrawerModel.h"

namespace sorven::composition {

void FilterDrawerModel::setup(std::vector<Theme> themes, const std::optional<Theme>& selected) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    themes_ = std::move(themes);
    if (!selected) return;
    // A look absent from the list (the party look) selects no cell.
    selectedItem_.reset();
    for (int i = 0; i < static_cast<int>(themes_.size()); ++i)
        if (themes_[i].rawValue() == selected->rawValue()) selectedItem_ = i;
}

std::optional<Theme> FilterDrawerModel::pick(int item) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (item < 0 || item >= static_cast<int>(themes_.size())) return std::nullopt;
    selectedItem_ = item;
    return themes_[item];
}

}  // namespace sorven::composition
