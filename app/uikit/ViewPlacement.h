// Placing a view into a parent and keeping it there as the parent (or the
// view) changes size: centred, or pinned at chosen edges (EdgePinning.h).
// The first argument is the view being placed, the second its new parent;
// `ordering` and `sibling` say where it stacks among the parent's children
// (above or below all of them when no sibling is given). Placing a view
// again replaces its earlier rule.
//
// GUI thread only.
#pragma once

#include <functional>

#include "app/model/uikit/EdgePinning.h"

class QWidget;

namespace sorven {

enum class Ordering { above, below };

void addSubviewCentered(QWidget* view, QWidget* parent, Ordering ordering = Ordering::above,
                        QWidget* sibling = nullptr);
void addSubviewPinned(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling, EdgeOffsets edges);
// Edges that depend on the parent's size, asked again at every resize.
using EdgeRule = std::function<EdgeOffsets(Size<double> parent)>;
void addSubviewPinned(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling, EdgeRule edges);

}  // namespace sorven
