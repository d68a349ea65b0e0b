// A list of items laid out as a strip or grid of cells that reports the
// pointer moving over it and leaving it, only while its window is the
// active one; presses, drags and selection work as in any list view.
//
// GUI thread only.
#pragma once

#include <QListView>

#include <QMouseEvent>

namespace sorven {

class TrackableCollectionView : public QListView {
    Q_OBJECT
public:
    explicit TrackableCollectionView(QWidget* parent = nullptr);

signals:
    void mouseMovedCollectionView(sorven::TrackableCollectionView* view, QMouseEvent* event);
    void mouseExitedCollectionView(sorven::TrackableCollectionView* view, QEvent* event);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace sorven
