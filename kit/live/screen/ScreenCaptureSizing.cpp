/*
 * Turns a display's or window's frame into whole pixel sizes, using the scale of the first listed
 * screen that matches; list order therefore decides when several match.
 */
#include "kit/live/screen/ScreenCaptureSizing.h"

#include <cmath>

namespace sorven {

namespace {

// The right and bottom edges are outside, so a point on the border of two adjoining screens
// belongs to one of them only.
bool contains(const WindowRecord::Rect& r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool intersects(const WindowRecord::Rect& a, const WindowRecord::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height && a.width > 0 &&
           a.height > 0 && b.width > 0 && b.height > 0;
}

// NaN, infinite and non-positive sides become 0, and huge ones stop at 1e9, which keeps the cast
// within int.
int truncated(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return value >= 1e9 ? 1'000'000'000 : static_cast<int>(value);
}

}  // namespace

// No screen matches, so every scale is 1, which is what X11 pixels are.
std::vector<ScreenInfo> ScreenCaptureSizing::screens() { return {}; }

Size<int> ScreenCaptureSizing::outputSize(const ShareableContent& content, const std::vector<ScreenInfo>& screens) {
    if (const auto* window = std::get_if<ShareableWindow>(&content)) {
        double scale = 1;
        for (const auto& screen : screens)
            if (contains(screen.frame, window->frame.x, window->frame.y)) {
                scale = screen.backingScaleFactor;
                break;
            }
        return {truncated(window->frame.width * scale), truncated(window->frame.height * scale)};
    }
    const auto& display = std::get<ShareableDisplay>(content);
    double scale = 1;
    for (const auto& screen : screens)
        if (intersects(screen.frame, display.frame)) {
            // A factor of 1.5 counts as 1 here, while a window 101 wide at 1.5 gives 151.5 and so
            // 151.
            scale = std::trunc(screen.backingScaleFactor);
            break;
        }
    return {truncated(display.frame.width * scale), truncated(display.frame.height * scale)};
}

}  // namespace sorven
