/*
 * Gives QAccessible one interface for each painted cell, which it could not find by itself because
 * a cell is not a QObject. The factory that makeClipStripAccessible installs answers for a
 * ClipStrip with a list interface, which numbers the strip's child widgets first and the cells
 * after them. Cell interfaces are made on demand, registered with QAccessible and remembered by
 * id. Each holds an index rather than a clip and asks the strip for count and place at each call,
 * so a reload of the strip needs no step here.
 */
#include "app/timelineui/ClipStripAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <mutex>
#include <vector>

#include "app/timelineui/ClipStrip.h"

namespace sorven::timelineui {

namespace {

class ClipCellAccessible final : public QAccessibleInterface {
public:
    ClipCellAccessible(ClipStrip* strip, std::size_t index) : strip_(strip), index_(index) {}

    // An interface outlives the clip it was made for: with three clips left, the one for index 3
    // turns invalid, and it becomes valid again if a fourth clip arrives.
    bool isValid() const override { return strip_ && index_ < strip_->clips().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_ ? strip_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return strip_ ? QAccessible::queryAccessibleInterface(strip_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QStringLiteral("Clip %1").arg(index_ + 1) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // toAlignedRect rounds outwards, so a cell from 10.4 to 30.6 is reported as 10 to 31 and no
    // painted edge is left out.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = strip_->cellRect(index_).toAlignedRect();
        return QRect(strip_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // The strip scrolls: a cell outside the band's view does not show.
        if (!isValid() || !strip_->isVisible() ||
            strip_->visibleRegion().intersected(strip_->cellRect(index_).toAlignedRect()).isEmpty()) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

private:
    QPointer<ClipStrip> strip_;
    std::size_t index_;
};

// The strip's own widgets (the playhead, the skimming marker) come first,
// then one item a cell. A cell's interface is made when first asked for and
// kept for the strip's life; one past the clips' count answers invalid.
class ClipStripAccessibleList final : public QAccessibleWidget {
public:
    explicit ClipStripAccessibleList(ClipStrip* strip) : QAccessibleWidget(strip, QAccessible::List) {}
    ~ClipStripAccessibleList() override {
        // Registration handed the interfaces to QAccessible's cache, so they have to be deleted
        // there by id; otherwise they would outlast the strip.
        for (const auto id : cells_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(cellCount()); }
    // With two child widgets, child(1) is the second widget and child(2) is cell 0. indexOfChild
    // has to apply the same offset.
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        return cell(static_cast<std::size_t>(index - widgets));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int widget = QAccessibleWidget::indexOfChild(child);
        if (widget >= 0 || !child) return widget;
        // cells_ can be shorter than the clip list, when some cells were not asked for yet, or
        // longer, when clips have gone; the smaller count keeps the search to live cells.
        for (std::size_t i = 0; i < std::min(cells_.size(), cellCount()); ++i)
            if (QAccessible::accessibleInterface(cells_[i]) == child)
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Widgets are tried first because they lie over the cells. The point is in screen
        // coordinates, as is each cell's rect().
        if (auto* widget = QAccessibleWidget::childAt(x, y)) return widget;
        for (std::size_t i = 0; i < cellCount(); ++i) {
            auto* item = cell(i);
            if (item && item->rect().contains(x, y)) return item;
        }
        return nullptr;
    }

private:
    ClipStrip* strip() const { return static_cast<ClipStrip*>(widget()); }
    std::size_t cellCount() const { return strip()->clips().size(); }
    QAccessibleInterface* cell(std::size_t index) const {
        if (index >= cellCount()) return nullptr;
        // Fills every gap up to the index, so that a position in cells_ is also a clip index:
        // asking for cell 3 first registers 0, 1, 2 and 3.
        while (cells_.size() <= index)
            cells_.push_back(QAccessible::registerAccessibleInterface(new ClipCellAccessible(strip(), cells_.size())));
        return QAccessible::accessibleInterface(cells_[index]);
    }

    // Mutable because the const queries fill it as they go.
    mutable std::vector<QAccessible::Id> cells_;
};

QAccessibleInterface* clipStripAccessible(const QString& className, QObject* object) {
    // A null answer lets Qt go on to its other factories for classes that are not the strip.
    if (className != QLatin1String(ClipStrip::staticMetaObject.className())) return nullptr;
    auto* strip = qobject_cast<ClipStrip*>(object);
    return strip ? new ClipStripAccessibleList(strip) : nullptr;
}

}  // namespace

void makeClipStripAccessible(ClipStrip* strip) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(clipStripAccessible); });
    // An interface asked for while the strip was still being built, before
    // it was a ClipStrip, is a plain widget's, and would stay for the
    // strip's life.
    auto* made = QAccessible::queryAccessibleInterface(strip);
    // Once the plain interface is deleted, the next query goes through the factory and gets the
    // list.
    if (made && !dynamic_cast<ClipStripAccessibleList*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace sorven::timelineui
