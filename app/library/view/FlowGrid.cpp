/*
 * Lays out equal cells by index and creates each widget from its factory the first time its cell
 * meets the visible area. The height is fixed by the column count, so the grid has its full size
 * before any item exists.
 */
#include "app/library/view/FlowGrid.h"

#include <algorithm>

namespace sorven::library {

FlowGrid::FlowGrid(QSize cellSize, std::vector<Factory> items, QWidget* parent)
    : QWidget(parent), cellSize_(cellSize), factories_(std::move(items)), made_(factories_.size()) {
    setColumns(1);
}

void FlowGrid::setColumns(int columns) {
    columns_ = std::max(1, columns);
    // Rounds up: 5 items in 2 columns take 3 rows, with 2 gaps between them. No rows is handled
    // apart, as it would give -24.
    const int rows = (count() + columns_ - 1) / columns_;
    setFixedHeight(rows == 0 ? 0 : rows * cellSize_.height() + (rows - 1) * spacing);
    for (int i = 0; i < count(); ++i) place(i);
}

QRect FlowGrid::cellRect(int index) const {
    const int column = index % columns_;
    const int row = index / columns_;
    // At width 648 with 2 columns, each column is 312 wide; a 200-wide cell is centred at x = 56
    // and x = 392.
    const double columnWidth = std::max(10.0, double(width() - (columns_ - 1) * spacing) / columns_);
    const int x = int(column * (columnWidth + spacing) + (columnWidth - cellSize_.width()) / 2);
    return {std::max(0, x), row * (cellSize_.height() + spacing), cellSize_.width(), cellSize_.height()};
}

void FlowGrid::place(int index) {
    if (QWidget* item = made_[index]) item->setGeometry(cellRect(index));
}

void FlowGrid::showItemsIn(const QRect& visible) {
    for (int i = 0; i < count(); ++i) {
        if (made_[i] || !cellRect(i).intersects(visible)) continue;
        made_[i] = factories_[i](this);
        place(i);
        // A child added to a parent that is already visible stays hidden until shown.
        made_[i]->show();
    }
}

void FlowGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (int i = 0; i < count(); ++i) place(i);
}

}  // namespace sorven::library
