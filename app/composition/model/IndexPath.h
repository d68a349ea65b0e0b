// A place in a sectioned collection: section, then item. Ordered as the
// strip shows its items, left to right.
#pragma once

#include <compare>

namespace sorven::composition {

struct IndexPath {
    int section = 0;
    int item = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace sorven::composition
