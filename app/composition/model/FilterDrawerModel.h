// The rules of the filter drawer without its widgets: the looks it lists,
// the one selected (matched by raw value, so a look the list does not hold
// selects nothing) and the look a pick applies. A pick of the selected look
// applies it again.
//
// Main loop only.
#pragma once

#include <optional>
#include <vector>

#include "app/model/shared/MainThread.h"
#include "kit/scenes/Theme.h"

namespace sorven::composition {

class FilterDrawerModel {
public:
    static constexpr int itemWidth = 49;
    static constexpr int itemHeight = 70;
    static constexpr double spacing = 8.8;
    static constexpr int ringWidth = 3;

    // Made on the GUI thread that pumps `main`.
    explicit FilterDrawerModel(Executor* main) : mainThread_(main) {}

    // Without a selected look the selection stays as it was.
    void setup(std::vector<Theme> themes, const std::optional<Theme>& selected);
    // The look to apply; none outside the list.
    std::optional<Theme> pick(int item);

    const std::vector<Theme>& themes() const { return themes_; }
    const std::optional<int>& selectedItem() const { return selectedItem_; }

private:
    MainThread mainThread_;
    std::vector<Theme> themes_;
    std::optional<int> selectedItem_;
};

}  // namespace sorven::composition
