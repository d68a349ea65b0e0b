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
}

void CollectionStrip::reloadData() {
    std::vector<Placed> previous = std::move(items_);
    items_.clear();
    for (QWidget* footer : footers_) retire(footer);
    footers_.clear();
    if (!dataSource_) {
        for (auto& old : previous) retire(old.widget);
        layoutItems();
        return;
    }
    std::size_t flat = 0;
    const int sections = dataSource_->numberOfSections();
    for (int section = 0; section < sections; ++section) {
        const int count = dataSource_->numberOfItems(section);
        for (int item = 0; item < count; ++item, ++flat) {
            QWidget* reusable = flat < previous.size() ? previous[flat].widget : nullptr;
            QWidget* widget = dataSource_->item({section, item}, reusable);
            if (reusable == widget && flat < previous.size()) previous[flat].widget = nullptr;
            if (!widget) continue;
            // A widget taken back from another place is not deleted below.
            for (auto& old : previous)
                if (old.widget == widget) old.widget = nullptr;
            widget->setParent(content_);
            widget->installEventFilter(this);
            widget->show();
            items_.push_back({{section, item}, widget});
        }
        QWidget* footer = dataSource_->footer(section);
        if (footer) {
            footer->setParent(content_);
            footer->show();
        }
        footers_.push_back(footer);
    }
    for (auto& old : previous) retire(old.widget);
    if (selection_ && !placedAt(*selection_)) selection_.reset();
    for (auto& placed : items_)
        if (auto* item = dynamic_cast<CollectionStripItem*>(placed.widget))
            item->setItemSelected(selection_ && *selection_ == placed.path);
    layoutItems();
}

void CollectionStrip::layoutItems() {
    if (!content_) return;
    sectionSpans_.clear();
    // Fractional gaps (8.8 points) add up before they are rounded.
    double x = 0;
    int height = 0;
    std::size_t next = 0;
    const int sections = dataSource_ ? dataSource_->numberOfSections() : 0;
    for (int section = 0; section < sections; ++section) {
        const int start = static_cast<int>(x);
        x += sectionInset_ + dataSource_->headerWidth(section);
        bool first = true;
        while (next < items_.size() && items_[next].path.section == section) {
            const QSize size = dataSource_->itemSize(items_[next].path);
            if (!first) x += spacing_;
            first = false;
            items_[next].widget->setGeometry(static_cast<int>(std::lround(x)), 0, size.width(), size.height());
            x += size.width();
            height = std::max(height, size.height());
            ++next;
        }
        x += sectionInset_;
        if (section < static_cast<int>(footers_.size()) && footers_[section]) {
            QWidget* footer = footers_[section];
            footer->setGeometry(static_cast<int>(std::lround(x)), 0, footer->sizeHint().width(), viewport()->height());
            x += footer->sizeHint().width();
        }
        sectionSpans_.emplace_back(start, static_cast<int>(x));
    }
    content_->resize(std::max(static_cast<int>(std::ceil(x)), 1), std::max(height, 1));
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

void CollectionStrip::selectItem(std::optional<IndexPath> path) {
    if (path && !placedAt(*path)) path.reset();
    if (selection_ == path) return;
    if (selection_)
        if (auto* item = dynamic_cast<CollectionStripItem*>(itemAt(*selection_))) item->setItemSelected(false);
    selection_ = path;
    if (!selection_) return;
    QWidget* widget = itemAt(*selection_);
    if (auto* item = dynamic_cast<CollectionStripItem*>(widget)) item->setItemSelected(true);
    ensureWidgetVisible(widget, 0, 0);
}

void CollectionStrip::proposeSelection(IndexPath path) {
    if (!dataSource_) return;
    const auto accepted = dataSource_->shouldSelect(path);
    if (!accepted || !placedAt(*accepted)) return;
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
            if ((mouse->globalPosition().toPoint() - *pressPoint_).manhattanLength() <
                QApplication::startDragDistance())
                break;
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
    if ((!left && event->key() != Qt::Key_Right) || items_.empty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    auto current = std::find_if(items_.begin(), items_.end(),
                                [&](const Placed& p) { return selection_ && p.path == *selection_; });
    IndexPath target;
    if (current == items_.end())
        target = (left ? items_.back() : items_.front()).path;
    else if (left)
        target = current == items_.begin() ? current->path : std::prev(current)->path;
    else
        target = std::next(current) == items_.end() ? current->path : std::next(current)->path;
    proposeSelection(target);
}

void CollectionStrip::startDrag(const Placed& placed) {
    if (!dataSource_) return;
    const std::vector<IndexPath> dragged{placed.path};
    if (!dataSource_->canDrag(dragged)) return;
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

IndexPath CollectionStrip::dropTarget(QPoint viewportPoint) const {
    const int x = viewportPoint.x() + horizontalScrollBar()->value();
    int section = 0;
    for (int s = 0; s < static_cast<int>(sectionSpans_.size()); ++s)
        if (x >= sectionSpans_[s].first) section = s;
    // Between two items: the place of the first whose middle lies right of the point.
    int item = 0;
    for (const auto& placed : items_) {
        if (placed.path.section != section) continue;
        if (x < placed.widget->geometry().center().x()) break;
        item = placed.path.item + 1;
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
