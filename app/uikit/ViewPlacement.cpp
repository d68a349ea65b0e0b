/*
 * Every placement first parents and stacks the view, then hangs a keeper on it that works out its
 * geometry from the parent's size. The keeper filters the events of both widgets, so a resize of
 * either runs the same calculation. The entry points differ only in the rule they hand over: an
 * empty one centres, and fixed offsets become a rule that ignores the size.
 */
#include "app/uikit/ViewPlacement.h"

#include <QEvent>
#include <QWidget>
#include <optional>
#include <utility>

namespace sorven {
namespace {

// Re-applies one view's rule whenever its parent or the view itself is
// resized; a child of the view, so it goes with it.
class PlacementKeeper final : public QObject {
public:
    // The view must have its parent by now, as the filter goes on that parent; hence addToParent()
    // runs before keep().
    PlacementKeeper(QWidget* view, EdgeRule edges) : QObject(view), view_(view), edges_(std::move(edges)) {
        setObjectName(QStringLiteral("sorven-placement"));
        view->parentWidget()->installEventFilter(this);
        view->installEventFilter(this);
        apply();
    }

    void apply() {
        QWidget* parent = view_->parentWidget();
        if (!parent) return;
        const Size<double> parentSize{double(parent->width()), double(parent->height())};
        QSize own = view_->size();
        // A view that is empty and was never given a size is measured by its size hint; an invalid
        // hint of -1 by -1 becomes 0 by 0.
        if (own.isEmpty() && !view_->testAttribute(Qt::WA_Resized)) own = view_->sizeHint().expandedTo({0, 0});
        Rect frame;
        if (const auto edges = edges_ ? std::optional(edges_(parentSize)) : std::nullopt)
            frame = pinnedFrame(parentSize, Rect::make(view_->x(), view_->y(), own.width(), own.height()), *edges);
        else
            frame = centeredFrame(parentSize, {double(own.width()), double(own.height())});
        const QRect target = QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()).toRect();
        // Setting the geometry may resize the view and so come back here through eventFilter(); a
        // pass that finds the frame already in place sets nothing, which ends the round.
        if (view_->geometry() != target) view_->setGeometry(target);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The parent is looked up at each event, so resizes of one the view has since left are
        // ignored.
        if (event->type() == QEvent::Resize && (watched == view_ || watched == view_->parentWidget())) apply();
        return false;
    }

private:
    QWidget* view_;
    EdgeRule edges_;
};

// A sibling that is not a child of `parent` counts as none given.
void addToParent(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling) {
    if (view->parentWidget() != parent) view->setParent(parent);
    if (sibling && sibling->parentWidget() == parent) {
        if (ordering == Ordering::below) {
            view->stackUnder(sibling);
        } else {
            // Qt stacks only under a sibling: go under the one above it.
            const auto children = parent->children();
            // Children are listed bottom first. With a, s, b, v and v to go above s, the next
            // widget is b, and v goes under it: a, s, v, b. If s is the topmost besides v, nothing
            // is found and v is raised.
            QWidget* next = nullptr;
            for (qsizetype i = children.indexOf(sibling) + 1; i < children.size() && !next; ++i)
                if (children[i]->isWidgetType() && children[i] != view) next = static_cast<QWidget*>(children[i]);
            next ? view->stackUnder(next) : view->raise();
        }
    } else {
        ordering == Ordering::above ? view->raise() : view->lower();
    }
    // setParent() hides a widget, so it has to be shown again.
    view->show();
}

void keep(QWidget* view, EdgeRule edges) {
    // The earlier keeper goes at once, or two rules would both move the view. Only direct children
    // are searched, which spares the keepers of views nested inside.
    delete view->findChild<QObject*>(QStringLiteral("sorven-placement"), Qt::FindDirectChildrenOnly);
    new PlacementKeeper(view, std::move(edges));
}

}  // namespace

void addSubviewCentered(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling) {
    addToParent(view, parent, ordering, sibling);
    keep(view, nullptr);
}

void addSubviewPinned(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling, EdgeOffsets edges) {
    addToParent(view, parent, ordering, sibling);
    keep(view, [edges](Size<double>) { return edges; });
}

void addSubviewPinned(QWidget* view, QWidget* parent, Ordering ordering, QWidget* sibling, EdgeRule edges) {
    addToParent(view, parent, ordering, sibling);
    keep(view, std::move(edges));
}

}  // namespace sorven
