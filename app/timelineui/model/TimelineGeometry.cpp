/*
 * Computes the strip's layout and reads positions back from it. The constructor turns cell widths
 * into left edges once, and the lookups, marker limits and content width all work from those two
 * lists, which must stay the same length. Durations become widths or label text apart from any
 * layout.
 */
#include "app/timelineui/model/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sorven::timelineui {

double roundHalfAway(double value) { return std::round(value); }

// Fractions are cut, not rounded: 3725.9 gives "01:02:05". The range test comes before the cast,
// which is undefined for values the integer can't hold.
std::string durationText(double seconds) {
    // Up to a hundred thousand hours; beyond, and for anything not a time, 0.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 360'000'000.0) seconds = 0;
    const auto whole = static_cast<long long>(seconds);
    const long long hours = whole / 3600;
    const long long minutes = (whole % 3600) / 60;
    const long long rest = whole % 60;
    char text[32];
    if (hours <= 0)
        std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, rest);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, rest);
    return text;
}

double TimelineGeometry::cellWidth(double duration, bool growing) {
    // 2.5 seconds round to 3 and give 9; 1.2 seconds give 3, raised to the minimum of 6 unless
    // growing.
    const double width = std::isfinite(duration) ? roundHalfAway(std::max(duration, 0.0)) * scale : 0;
    return growing ? width : std::max(width, minimumWidth);
}

// Widths 9 and 6 give lefts 8 and 20, so the live edge is 26 and the content width 44.
TimelineGeometry::TimelineGeometry(std::vector<double> widths) : widths_(std::move(widths)) {
    lefts_.reserve(widths_.size());
    double x = header;
    for (double width : widths_) {
        lefts_.push_back(x);
        x += width + spacing;
    }
}

double TimelineGeometry::contentWidth() const {
    if (widths_.empty()) return header + footer;
    return right(widths_.size() - 1) + footer;
}

std::optional<std::size_t> TimelineGeometry::cellAt(double x) const {
    if (widths_.empty()) return std::nullopt;
    // Also keeps the search below from returning the first position, where subtracting 1 would
    // wrap around.
    if (!(lefts_.front() < x)) return 0;
    // The lefts grow with the index: the last one left of x.
    const auto found = std::lower_bound(lefts_.begin(), lefts_.end(), x);
    // With lefts 8 and 20, x = 18 in the gap and x = 20 exactly both give cell 0; 20.5 gives cell
    // 1.
    return static_cast<std::size_t>(found - lefts_.begin()) - 1;
}

double TimelineGeometry::fraction(std::size_t index, double x) const {
    const double width = widths_[index];
    if (!(width > 0)) return 0;
    return std::clamp((x - left(index)) / width, 0.0, 1.0);
}

double TimelineGeometry::skimmingConstant(double x, double width) const {
    // Without cells the live edge equals the header, so both limits meet and x has no effect.
    return std::min(std::max(x - width / 2, header - width / 2), liveEdge() - width / 2);
}

bool TimelineGeometry::isAtCellStart(std::size_t index, double centre) const {
    if (index >= widths_.size()) return false;
    // cellStartConstant puts a marker's centre at left + 1, so the limit itself must count.
    return std::abs(centre - left(index)) <= 1;
}

std::optional<double> splitFraction(double x, double width) {
    if (!(width > 0) || !std::isfinite(x)) return std::nullopt;
    // x = 50 in a cell 150 wide gives 0.33.
    return roundHalfAway(x / width * 100) / 100;
}

bool isScrollAtEnd(double contentWidth, double visibleX, double visibleWidth) {
    const double remaining = contentWidth - visibleX;
    return visibleWidth - TimelineGeometry::scrollEndTolerance <= remaining &&
           remaining <= visibleWidth + TimelineGeometry::scrollEndTolerance;
}

}  // namespace sorven::timelineui
