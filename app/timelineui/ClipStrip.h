// The clip strip of the timeline band: one painted cell per clip of the
// open project, as wide as the clip is long, each showing its filmstrip in
// a bordered box with curved corners (the clip being recorded keeps its
// right edge square while it grows), with the header, spacing and footer of
// TimelineGeometry around them. It sits in a scroll area whose scroller is
// invisible but works. The playhead and the skimming marker are its
// children, placed by their left-edge constants.
//
// It decides nothing: clicks, right-clicks, pointer moves and exits go out
// as signals in strip coordinates; the band answers them.
//
// GUI thread only; the filmstrip pictures arrive on the main loop.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "app/timelineui/model/TimelineGeometry.h"
#include "kit/platform/Cancellable.h"
#include "kit/timeline/Clip.h"

namespace sorven {
class Executor;
}

namespace sorven::timelineui {

class ClipStrip final : public QWidget {
    Q_OBJECT
public:
    explicit ClipStrip(Executor& main, QWidget* parent = nullptr);
    ~ClipStrip() override;

    // Lays the cells out for `clips`; `growingIndex` is the clip being recorded.
    void reload(std::vector<ClipPtr> clips, std::optional<std::size_t> growingIndex);
    // Only the growing cell's width changed.
    void reloadCell(std::size_t index, bool growing);

    const TimelineGeometry& geometry() const { return geometry_; }
    const std::vector<ClipPtr>& clips() const { return clips_; }
    // Where the cell of clip `index` is painted, in the strip's coordinates.
    QRectF cellRect(std::size_t index) const;
    // The cells' top edge within the strip.
    static constexpr int cellTop = 18;
    static constexpr int stripHeight = cellTop + static_cast<int>(TimelineGeometry::cellHeight) + 4;

signals:
    void cellClicked(std::size_t index, double x);
    void cellContextMenuRequested(std::size_t index, QPointF pointInCell, double cellWidth, QPoint globalPosition);
    void pointerMoved(double x, double y);
    void pointerExited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();
    void followFilmstrips();
    std::optional<std::size_t> cellUnder(QPointF point) const;

    Executor& main_;
    std::vector<ClipPtr> clips_;
    std::optional<std::size_t> growingIndex_;
    TimelineGeometry geometry_;
    CancellableSet filmstrips_;
};

}  // namespace sorven::timelineui
