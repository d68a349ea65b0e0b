/*
 * Lays items out in a row, section by section, in a scroll area, with widgets supplied by a data
 * source. reloadData() collects the footers, layoutItems() computes a slot for each item, and
 * realizeVisible() gives widgets to the slots that need one; scrolling and resizing a long strip
 * repeat that last step through followView(). Slots cover the whole strip while items_ holds just
 * the places that have a widget, so selection and arrow keys work on slots. setupView() creates
 * content_ and has to run before the first reload.
 */
#include "app/composition/CollectionStrip.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace sorven::ui {

namespace {

// Later, not now: a reload may run inside an event of the widget it drops
// (a drop ending the drag that started on that very item).
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

}  // namespace

CollectionStrip::CollectionStrip(QWidget* parent) : QScrollArea(parent) {}

CollectionStrip::~CollectionStrip() = default;

void CollectionStrip::setupView() {
    setFrameShape(QFrame::NoFrame);
    // layoutItems() sizes the content itself; a resizable widget would be stretched to the view
    // instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Neither the strip nor its content paints a background: what lies
    // beneath shows through, and is painted again under every change (a
    // translucent-background widget would leave old text behind).
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget();
    setWidget(content_);
    // Set after setWidget, which turns it on.
    content_->setAutoFillBackground(false);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { followView(); });
}

void CollectionStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    followView();
}

void CollectionStrip::followView() {
    // A reload's new content size may move the view, and so may making
    // widgets; whoever runs those places the widgets itself afterwards.
    if (placing_ || slots_.size() <= realizeAllUpTo) return;
    realizeVisible(std::move(items_), false);
}

void CollectionStrip::reloadData() {
    std::vector<Placed> previous = std::move(items_);
    items_.clear();
    // Footers are not reused: the old ones are on their way to deletion before the data source is
    // asked, so footer() has to return a new widget each time.
    for (QWidget* footer : footers_) retire(footer);
    footers_.clear();
    const int sections = dataSource_ ? dataSource_->numberOfSections() : 0;
    for (int section = 0; section < sections; ++section) {
        QWidget* footer = dataSource_->footer(section);
        if (footer) {
            footer->setParent(content_);
            footer->show();
        }
        footers_.push_back(footer);
    }
    // items_ stays empty until realizeVisible() fills it. A followView() set off by the content's
    // resize would make widgets that the later assignment to items_ then forgets.
    placing_ = true;
    layoutItems();
    placing_ = false;
    // The selection is a place, not an item: it stays on its path if that still exists, whatever
    // stands there now, and is otherwise dropped without telling the data source.
    if (selection_ && !slotAt(*selection_)) selection_.reset();
    realizeVisible(std::move(previous), true);
}

void CollectionStrip::layoutItems() {
    slots_.clear();
    sectionSpans_.clear();
    if (!content_) return;
    // Fractional gaps (8.8 points) add up before they are rounded.
    double x = 0;
    int height = 0;
    const int sections = dataSource_ ? dataSource_->numberOfSections() : 0;
    for (int section = 0; section < sections; ++section) {
        const int start = static_cast<int>(x);
        x += sectionInset_ + dataSource_->headerWidth(section);
        const int count = dataSource_->numberOfItems(section);
        for (int item = 0; item < count; ++item) {
            const QSize size = dataSource_->itemSize({section, item});
            // With a spacing of 8.8 and items 100 wide starting at 0, the fourth begins at 3 *
            // 108.8 = 326.4, rounded to 326; gaps rounded one by one to 9 would put it at 327.
            if (item > 0) x += spacing_;
            slots_.push_back(
                {{section, item}, QRect(static_cast<int>(std::lround(x)), 0, size.width(), size.height())});
            x += size.width();
            height = std::max(height, size.height());
        }
        x += sectionInset_;
        if (section < static_cast<int>(footers_.size()) && footers_[section]) {
            QWidget* footer = footers_[section];
            footer->setGeometry(static_cast<int>(std::lround(x)), 0, footer->sizeHint().width(), viewport()->height());
            x += footer->sizeHint().width();
        }
        sectionSpans_.emplace_back(start, static_cast<int>(x));
    }
    // Rounded up so that a fractional end is not cut off; an empty strip still gets a content of 1
    // by 1.
    content_->resize(std::max(static_cast<int>(std::ceil(x)), 1), std::max(height, 1));
}

// Takes over the widgets in previous: they end up either in items_ or retired. With reconfigure
// set, as on a reload, the data source is asked again even for places that already have a widget.
void CollectionStrip::realizeVisible(std::vector<Placed> previous, bool reconfigure) {
    // Moves of the view while widgets are made are followed once, below.
    placing_ = true;
    // The items that get a widget: all of a short strip; of a long one,
    // those within a view's width either side of the view.
    std::size_t first = 0;
    std::size_t last = slots_.size();
    if (slots_.size() > realizeAllUpTo) {
        const int width = std::max(viewport()->width(), 1);
        // A view 300 wide scrolled to 600 covers 600 to 900 and gets widgets from 300 to 1200. The
        // two binary searches below rely on slots_ running from left to right, as layoutItems()
        // fills it.
        const int left = horizontalScrollBar()->value() - width;
        const int right = horizontalScrollBar()->value() + 2 * width;
        first = static_cast<std::size_t>(
            std::partition_point(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.rect.right() < left; }) -
            slots_.begin());
        last = static_cast<std::size_t>(std::partition_point(slots_.begin() + first, slots_.end(),
                                                             [&](const Slot& s) { return s.rect.left() <= right; }) -
                                        slots_.begin());
    }
    // The widget that stood at a place is offered back for the item now
    // there; the others are spares for places without one.
    std::vector<QWidget*> standing(last - first, nullptr);
    std::vector<QWidget*> spares;
    for (const auto& old : previous) {
        if (!old.widget) continue;
        if (old.slot >= first && old.slot < last && !standing[old.slot - first])
            standing[old.slot - first] = old.widget;
        else
            spares.push_back(old.widget);
    }
    std::vector<Placed> placed;
    placed.reserve(last - first);
    for (std::size_t index = first; index < last; ++index) {
        const IndexPath path = slots_[index].path;
        QWidget* current = standing[index - first];
        if (current && !reconfigure) {
            placed.push_back({path, current, index});
            continue;
        }
        QWidget* reusable = current;
        if (!reusable && !spares.empty()) {
            reusable = spares.back();
            spares.pop_back();
        }
        QWidget* widget = dataSource_ ? dataSource_->item(path, reusable) : nullptr;
        if (reusable && widget != reusable) spares.push_back(reusable);
        if (!widget) continue;
        // A widget taken back from another place is not given up below.
        spares.erase(std::remove(spares.begin(), spares.end(), widget), spares.end());
        // Struck from the places still to come as well, or the same widget would be offered again
        // and could end up in two slots.
        for (auto& later : standing)
            if (later == widget) later = nullptr;
        widget->setParent(content_);
        widget->installEventFilter(this);
        placed.push_back({path, widget, index});
    }
    for (QWidget* spare : spares) retire(spare);
    items_ = std::move(placed);
    placing_ = false;
    for (auto& each : items_) {
        each.widget->setGeometry(slots_[each.slot].rect);
        // Taking a new parent hides a widget, so it is shown here. The selected look is set either
        // way, because a reused widget may still wear that of its former place.
        each.widget->show();
        if (auto* item = dynamic_cast<CollectionStripItem*>(each.widget))
            item->setItemSelected(selection_ && *selection_ == each.path);
    }
}

// Binary search, which needs slots_ in path order. For a path that is not there, lower_bound gives
// the next later slot or the end, hence the comparison.
std::optional<std::size_t> CollectionStrip::flatIndexOf(IndexPath path) const {
    const auto found = std::lower_bound(slots_.begin(), slots_.end(), path,
                                        [](const Slot& slot, IndexPath p) { return slot.path < p; });
    if (found == slots_.end() || found->path != path) return std::nullopt;
    return static_cast<std::size_t>(found - slots_.begin());
}

const CollectionStrip::Slot* CollectionStrip::slotAt(IndexPath path) const {
    const auto index = flatIndexOf(path);
    return index ? &slots_[*index] : nullptr;
}

int CollectionStrip::contentWidth() const { return content_ ? content_->width() : 0; }

const CollectionStrip::Placed* CollectionStrip::placedAt(IndexPath path) const {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const Placed& p) { return p.path == path; });
    return found == items_.end() ? nullptr : &*found;
}

QWidget* CollectionStrip::itemAt(IndexPath path) const {
    const Placed* placed = placedAt(path);
    return placed ? placed->widget : nullptr;
}

std::optional<IndexPath> CollectionStrip::indexPathOf(const QWidget* item) const {
    for (const auto& placed : items_)
        if (placed.widget == item) return placed.path;
    return std::nullopt;
}

// Changes the look and the scroll position without telling the data source; proposeSelection()
// does that. A path without a slot counts as no selection.
void CollectionStrip::selectItem(std::optional<IndexPath> path) {
    if (path && !slotAt(*path)) path.reset();
    if (selection_ == path) return;
    if (selection_)
        if (auto* item = dynamic_cast<CollectionStripItem*>(itemAt(*selection_))) item->setItemSelected(false);
    // Set before the scrolling, since realizeVisible() reads selection_ to mark the widgets it
    // places.
    selection_ = path;
    if (!selection_) return;
    // Scrolling there gives a long strip's item its widget, marked selected.
    const QRect rect = slotAt(*selection_)->rect;
    // The centre with half the size as margin brings the whole item into view: one at 400, 100
    // wide, has its centre at 449 and asks for 399 to 499.
    ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2, rect.height() / 2);
    if (auto* item = dynamic_cast<CollectionStripItem*>(itemAt(*selection_))) item->setItemSelected(true);
}

// The data source may refuse with an empty answer or name another place, which is then taken.
// didSelect() is also called when that place was selected already.
void CollectionStrip::proposeSelection(IndexPath path) {
    if (!dataSource_) return;
    const auto accepted = dataSource_->shouldSelect(path);
    if (!accepted || !slotAt(*accepted)) return;
    selectItem(accepted);
    dataSource_->didSelect(*accepted);
}

bool CollectionStrip::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto path = widget ? indexPathOf(widget) : std::nullopt;
    if (!path) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            setFocus(Qt::MouseFocusReason);
            pressPoint_ = mouse->globalPosition().toPoint();
            pressedItem_ = widget;
            proposeSelection(*path);
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressPoint_ || pressedItem_ != widget || !(mouse->buttons() & Qt::LeftButton)) break;
            // With a start distance of 10, a move of 6 across and 4 down adds up to 10 and starts
            // the drag.
            if ((mouse->globalPosition().toPoint() - *pressPoint_).manhattanLength() <
                QApplication::startDragDistance())
                break;
            // Cleared first, because exec() in startDrag() runs an event loop and a further move
            // must not start a second drag.
            pressPoint_.reset();
            startDrag({*path, widget});
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressPoint_.reset();
            pressedItem_ = nullptr;
            break;
        default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void CollectionStrip::keyPressEvent(QKeyEvent* event) {
    const bool left = event->key() == Qt::Key_Left;
    if ((!left && event->key() != Qt::Key_Right) || slots_.empty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    // Stepping through slots reaches items without a widget and crosses sections. Without a
    // selection Left goes to the last item and Right to the first; at either end the target is the
    // end item itself.
    const auto current = selection_ ? flatIndexOf(*selection_) : std::nullopt;
    IndexPath target;
    if (!current)
        target = (left ? slots_.back() : slots_.front()).path;
    else if (left)
        target = slots_[*current == 0 ? 0 : *current - 1].path;
    else
        target = slots_[std::min(*current + 1, slots_.size() - 1)].path;
    proposeSelection(target);
}

void CollectionStrip::startDrag(const Placed& placed) {
    if (!dataSource_) return;
    const std::vector<IndexPath> dragged{placed.path};
    if (!dataSource_->canDrag(dragged)) return;
    // exec() returns only when the drag is over, so dropEvent() on this strip finds the paths here
    // in the meantime. Qt deletes the QDrag, which in turn owns the mime data.
    draggingIndexPaths_ = dragged;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    // The drag carries nothing: the strip remembers what is dragged.
    data->setText(QString());
    drag->setMimeData(data);
    drag->setPixmap(placed.widget->grab());
    drag->exec(Qt::MoveAction);
    draggingIndexPaths_.clear();
}

// The item is an insertion place, from 0 to the section's item count, with the dragged item still
// counted in its slot. For items 100 wide at 0 and 109, x = 150 is past the first middle (49) but
// short of the second (158), giving item 1.
IndexPath CollectionStrip::dropTarget(QPoint viewportPoint) const {
    const int x = viewportPoint.x() + horizontalScrollBar()->value();
    int section = 0;
    for (int s = 0; s < static_cast<int>(sectionSpans_.size()); ++s)
        if (x >= sectionSpans_[s].first) section = s;
    // Between two items: the place of the first whose middle lies right of the point.
    int item = 0;
    for (const auto& slot : slots_) {
        if (slot.path.section != section) continue;
        if (x < slot.rect.center().x()) break;
        item = slot.path.item + 1;
    }
    return {section, item};
}

void CollectionStrip::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CollectionStrip::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CollectionStrip::dropEvent(QDropEvent* event) {
    // A drag begun elsewhere arrives with draggingIndexPaths_ empty, so acceptDrop() has to cope
    // with an empty list. The refusal comes only here, as dragMoveEvent() accepts each position.
    const bool taken =
        dataSource_ && dataSource_->acceptDrop(draggingIndexPaths_, dropTarget(event->position().toPoint()));
    if (taken) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace sorven::ui
