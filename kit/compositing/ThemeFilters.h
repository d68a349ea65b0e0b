// A theme's chain of filters, drawn in order over the input picture: a fixed
// recipe per theme of lookup tables, level and contrast adjustments, tints
// and gradient blends, whose images ("LUT-Berlin", "Gradient-LA", …) are
// core resources made at build time. Each chain is built once per process
// on its first request (once-only, so racing first requests build it once)
// and then shared by every compositor, filter objects, textures and party
// start time included. A filter whose image is missing is left out of its
// chain (the miss is logged once); the rest of the chain still applies.
//
// Safe to call from any thread; the filters are drawn on the compositing queue.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/compositing/Filter.h"
#include "kit/media/Image.h"
#include "kit/scenes/Theme.h"

namespace sorven {

using FilterChain = std::vector<std::shared_ptr<Filter>>;

// The stored chain of `theme`; empty for neutral.
const FilterChain& filters(Theme theme);

// A new chain of `theme` with the images `image` gives (null: missing).
// `filters` builds with the core resources.
using ThemeImageSource = std::function<std::shared_ptr<const Image>(std::string_view name)>;
FilterChain makeFilterChain(Theme theme, const ThemeImageSource& image);

}  // namespace sorven
