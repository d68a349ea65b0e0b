// A grid of equal cells that fills its width with a given number of
// columns, 24 points apart, and makes its items only when they come into
// view: the library can hold thousands of entries, and each item decodes a
// thumbnail once it is made.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

namespace sorven::library {

class FlowGrid : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static constexpr int spacing = 24;

    FlowGrid(QSize cellSize, std::vector<Factory> items, QWidget* parent = nullptr);

    void setColumns(int columns);
    int columns() const { return columns_; }
    int count() const { return static_cast<int>(factories_.size()); }
    // Makes the items whose cells meet `visible` (in the grid's coordinates).
    void showItemsIn(const QRect& visible);
    QRect cellRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int index);

    QSize cellSize_;
    std::vector<Factory> factories_;
    std::vector<QPointer<QWidget>> made_;
    int columns_ = 1;
};

}  // namespace sorven::library
