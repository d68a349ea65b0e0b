// A horizontal, sectioned strip of item widgets: each section is a header
// gap, its items (each of the size its data source gives, spaced evenly)
// and an optional footer view. It keeps one selected item, moved by a
// click or the arrow keys (the data source may redirect or refuse a
// proposal) or set from code, and moves items inside itself by drag and
// drop: a drag carries an empty plain-text item, and the strip remembers
// what is dragged.
//
// Item widgets are reused across reloads: the widget that stood at a place
// is offered back to the data source for the item now at that place, and
// those not taken back are deleted.
//
// A long strip has widgets only for the items in and near its view: places
// are worked out from the data source's sizes, and widgets are made (or
// reused) as scrolling brings items near and given up as it takes them
// away. `itemAt` is null for an item without a widget. Short strips (up to
// `realizeAllUpTo` items) keep a widget for every item.
//
// GUI thread only. Made with make<CollectionStrip>() (MakeView.h).
#pragma once

#include <QScrollArea>
#include <optional>
#include <vector>

#include "app/composition/model/IndexPath.h"

namespace sorven::ui {

using composition::IndexPath;

// An item that draws its own selection.
class CollectionStripItem {
public:
    virtual ~CollectionStripItem() = default;
    virtual void setItemSelected(bool selected) = 0;
};

class CollectionStripDataSource {
public:
    virtual ~CollectionStripDataSource() = default;
    virtual int numberOfSections() = 0;
    virtual int numberOfItems(int section) = 0;
    virtual QSize itemSize(IndexPath path) = 0;
    virtual int headerWidth(int /*section*/) { return 0; }
    // Fills `reusable` (an item widget the strip offers back, possibly
    // null) for the item at `path`, or makes another widget.
    virtual QWidget* item(IndexPath path, QWidget* reusable) = 0;
    // Placed after the section's items; the strip owns it. None by default.
    virtual QWidget* footer(int /*section*/) { return nullptr; }
    // The item a click or key proposes becomes this one; none refuses.
    virtual std::optional<IndexPath> shouldSelect(IndexPath proposed) { return proposed; }
    // After a selection by the user (not one made from code).
    virtual void didSelect(IndexPath) {}
    virtual bool canDrag(const std::vector<IndexPath>&) { return false; }
    // A drop at `target`: items dropped there (empty for a drag from
    // elsewhere). Answers whether the drop was taken.
    virtual bool acceptDrop(const std::vector<IndexPath>& /*dragged*/, IndexPath /*target*/) { return false; }
};

class CollectionStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr std::size_t realizeAllUpTo = 64;

    explicit CollectionStrip(QWidget* parent = nullptr);
    ~CollectionStrip() override;

    void setupView();

    void setDataSource(CollectionStripDataSource* dataSource) { dataSource_ = dataSource; }
    void setSpacing(double spacing) { spacing_ = spacing; }
    // Left and right of every section.
    void setSectionInset(double inset) { sectionInset_ = inset; }

    void reloadData();
    // The widget shown at `path`; null when none is.
    QWidget* itemAt(IndexPath path) const;
    std::optional<IndexPath> indexPathOf(const QWidget* item) const;
    std::optional<IndexPath> selection() const { return selection_; }
    // From code: the data source hears nothing. Scrolls only as far as
    // needed to show the item.
    void selectItem(std::optional<IndexPath> path);
    // What a click or key does: the data source's proposal rules, then didSelect.
    void proposeSelection(IndexPath path);
    void deselectAll() { selectItem(std::nullopt); }
    // The drop place under a point of the strip's viewport.
    IndexPath dropTarget(QPoint viewportPoint) const;
    // The width the strip's content needs.
    int contentWidth() const;
    // How many item widgets exist now.
    std::size_t itemWidgetCount() const { return items_.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Placed {
        IndexPath path;
        QWidget* widget = nullptr;
        // Its place in `slots_` when it was placed.
        std::size_t slot = 0;
    };
    struct Slot {
        IndexPath path;
        QRect rect;
    };
    // Works out every item's place (and the footers' and the content's size).
    void layoutItems();
    // Gives the items in and near the view a widget and takes it from the
    // others; `previous` are widgets to offer back first (a reload's).
    // Reconfigured (offered to the data source again) when `reconfigure`,
    // as a reload does; kept as they are otherwise, as scrolling does.
    void realizeVisible(std::vector<Placed> previous, bool reconfigure);
    // After the view scrolled or changed size.
    void followView();
    void startDrag(const Placed& placed);
    const Placed* placedAt(IndexPath path) const;
    const Slot* slotAt(IndexPath path) const;
    std::optional<std::size_t> flatIndexOf(IndexPath path) const;

    CollectionStripDataSource* dataSource_ = nullptr;
    QWidget* content_ = nullptr;
    // Every item's place, in order.
    std::vector<Slot> slots_;
    // The items that have a widget, in order.
    std::vector<Placed> items_;
    std::vector<QWidget*> footers_;
    // Where each section begins and ends on the content, for drops.
    std::vector<std::pair<int, int>> sectionSpans_;
    std::optional<IndexPath> selection_;
    std::vector<IndexPath> draggingIndexPaths_;
    std::optional<QPoint> pressPoint_;
    const QWidget* pressedItem_ = nullptr;
    // While a reload or a realization places widgets.
    bool placing_ = false;
    double spacing_ = 0;
    double sectionInset_ = 0;
};

}  // namespace sorven::ui
