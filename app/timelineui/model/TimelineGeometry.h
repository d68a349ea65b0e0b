// Where things sit on the clip strip and what a strip position means: the
// cells' widths and left edges (header, spacing and footer around them),
// the live edge, the playhead's and the skimming marker's constants, the
// cell under a position and the fraction of a clip there, the split
// position of a right-click, the scroll-end test, the record band's width
// and the duration text of the band's labels.
//
// Pure values: no toolkit, no clock; the timeline band asks them on the
// main loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorven::timelineui {

// Halves away from zero (2.5 -> 3, -2.5 -> -3), as the strip's widths round.
double roundHalfAway(double value);

// "%02d:%02d", or "%02d:%02d:%02d" from one hour on; a time that is not a
// finite number, is negative or too large for the count gives "00:00".
std::string durationText(double seconds);

struct TimelineGeometry {
    static constexpr double header = 8;
    static constexpr double spacing = 3;
    static constexpr double footer = 18;
    static constexpr double cellHeight = 48;
    static constexpr double scale = 3;
    static constexpr double minimumWidth = 6;
    // How near the strip's end a scroll position still counts as at the end.
    static constexpr double scrollEndTolerance = 5;

    // A clip of `duration` seconds: its rounded seconds times the scale, at
    // least the minimum unless it is the clip growing in a recording.
    static double cellWidth(double duration, bool growing);

    // The widths of the cells in order.
    explicit TimelineGeometry(std::vector<double> widths = {});

    const std::vector<double>& widths() const { return widths_; }
    std::size_t count() const { return widths_.size(); }
    double left(std::size_t index) const { return lefts_[index]; }
    double right(std::size_t index) const { return lefts_[index] + widths_[index]; }
    // Header, cells with the spacing between them, footer.
    double contentWidth() const;
    // The end of the last clip.
    double liveEdge() const { return contentWidth() - footer; }

    // The cell a strip position belongs to: the last one whose left edge is
    // left of x, else the first; none without cells.
    std::optional<std::size_t> cellAt(double x) const;
    // x through the cell, 0...1; a cell without width gives 0.
    double fraction(std::size_t index, double x) const;

    // Left-edge constants of a marker `width` wide.
    double liveEdgeConstant(double width) const { return liveEdge() - width / 2; }
    double cellStartConstant(std::size_t index, double width) const { return left(index) - width / 2 + 1; }
    double playPositionConstant(std::size_t index, double fraction, double width) const {
        return widths_[index] * fraction + left(index) - width / 2 + 1;
    }
    // The lowest and the highest constant a dragged playhead may take.
    double lowestConstant(double width) const { return header - width / 2; }
    double highestConstant(double width) const { return liveEdgeConstant(width); }
    // The skimming marker follows x between the first clip's start and the live edge.
    double skimmingConstant(double x, double width) const;
    // The playhead's centre lies within a point of the cell's left edge.
    bool isAtCellStart(std::size_t index, double centre) const;

private:
    std::vector<double> widths_;
    std::vector<double> lefts_;
};

// A right-click at x in a cell `width` wide splits at this fraction, in
// hundredths; nothing for a cell without width.
std::optional<double> splitFraction(double x, double width);

// Whether a strip scrolled to `visibleX` with `visibleWidth` shows its end.
bool isScrollAtEnd(double contentWidth, double visibleX, double visibleWidth);

// The record band: the button alone, the running time, and the time with hours.
struct RecordBand {
    static constexpr double idleWidth = 24;
    static constexpr double recordingWidth = 82;
    static constexpr double longRecordingWidth = 101;
    // The band's width `elapsed` seconds into a recording.
    static double width(double elapsed) { return elapsed >= 3600 ? longRecordingWidth : recordingWidth; }
};

}  // namespace sorven::timelineui
