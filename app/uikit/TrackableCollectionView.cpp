/*
 * Adds pointer reports to a list view, sending each signal before the base class handles the
 * event.
 */
#include "app/uikit/TrackableCollectionView.h"

#include <QMouseEvent>

namespace sorven {

TrackableCollectionView::TrackableCollectionView(QWidget* parent) : QListView(parent) {
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

bool TrackableCollectionView::viewportEvent(QEvent* event) {
    // The pointer leaves the viewport, not the list around it, so the event is caught here.
    if (event->type() == QEvent::Leave && window()->isActiveWindow()) emit mouseExitedCollectionView(this, event);
    return QListView::viewportEvent(event);
}

void TrackableCollectionView::mouseMoveEvent(QMouseEvent* event) {
    if (window()->isActiveWindow()) emit mouseMovedCollectionView(this, event);
    QListView::mouseMoveEvent(event);
}

}  // namespace sorven
