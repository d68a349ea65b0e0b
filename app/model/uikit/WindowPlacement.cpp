/*
 * Computes window and dialog frames by plain rectangle arithmetic, keeping no state between calls.
 * Each path ends in fitted, which moves a frame into the area: grown and firstFrame build a frame
 * and hand it on, while dialogFrame fits every candidate place before comparing them. windowFrame
 * settles the size first and then goes the way of a dialog.
 */
#include "app/model/uikit/WindowPlacement.h"

#include <algorithm>
#include <utility>

namespace sorven {

namespace {

// The shared area of two rectangles, 0 when they only touch. Both sides are tested because two
// negative ones would multiply to a positive area.
double overlap(const Rect& a, const Rect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0 ? width * height : 0;
}

// The minimum is applied last and so beats the area: a preferred width of 900 with 800 available
// and a minimum of 850 gives 850.
Size<double> cutTo(Size<double> size, const Rect& available, Size<double> minimum) {
    return {std::max(std::min(size.width, available.width()), minimum.width),
            std::max(std::min(size.height, available.height()), minimum.height)};
}

}  // namespace

Rect WindowPlacement::fitted(const Rect& frame, const Rect& available, Size<double> minimum) {
    double width = frame.width(), height = frame.height();
    // The minimum counts only while shrinking; a frame that fits keeps its size even when it is
    // below the minimum.
    if (width > available.width()) width = std::max(available.width(), minimum.width);
    if (height > available.height()) height = std::max(available.height(), minimum.height);
    double x = frame.minX(), y = frame.minY();
    // The left edge is checked after the right so that it has the last word. With an area from 0
    // to 800, a width of 900 at x 50 first goes to -100, then to 0.
    if (x + width > available.maxX()) x = available.maxX() - width;
    if (x < available.minX()) x = available.minX();
    if (y + height > available.maxY()) y = available.maxY() - height;
    if (y < available.minY()) y = available.minY();
    return Rect::make(x, y, width, height);
}

Rect WindowPlacement::grown(const Rect& frame, double growth, const Rect& available, Size<double> minimum) {
    // A height of 300 with a growth of -250 and a minimum of 120 stops at 120. The width is passed
    // on unchanged.
    const double height = std::max(frame.height() + growth, minimum.height);
    return fitted(Rect::make(frame.minX(), frame.minY(), frame.width(), height), available, minimum);
}

Rect WindowPlacement::firstFrame(Size<double> preferred, const Rect& available, Size<double> minimum) {
    const Size<double> size = cutTo(preferred, available, minimum);
    const Rect centred =
        Rect::make(available.midX() - size.width / 2, available.midY() - size.height / 2, size.width, size.height);
    // This matters when the minimum exceeds the area: 900 centred on an area from 0 to 800 starts
    // at -50 and is brought back to 0.
    return fitted(centred, available, minimum);
}

Rect WindowPlacement::windowFrame(const Rect& host, Size<double> preferred, Size<double> minimum, const Rect& available,
                                  const std::vector<OpenDialog>& open) {
    return dialogFrame(host, cutTo(preferred, available, minimum), available, open);
}

Rect WindowPlacement::dialogFrame(const Rect& host, Size<double> size, const Rect& available,
                                  const std::vector<OpenDialog>& open) {
    const double width = size.width, height = size.height;
    const Rect centred = Rect::make(host.midX() - width / 2, host.midY() - height / 2, width, height);
    std::vector<Rect> candidates{centred};
    // Each open dialog adds four places, each moved along one axis only. For a dialog from y 100
    // to 300 and a new height of 150, below starts at 312 and above at -62.
    for (const OpenDialog& dialog : open) {
        const Rect& other = dialog.frame;
        candidates.push_back(Rect::make(centred.minX(), other.maxY() + dialogGap, width, height));
        candidates.push_back(Rect::make(centred.minX(), other.minY() - dialogGap - height, width, height));
        candidates.push_back(Rect::make(other.maxX() + dialogGap, centred.minY(), width, height));
        candidates.push_back(Rect::make(other.minX() - dialogGap - width, centred.minY(), width, height));
    }
    // What a place covers: first the buttons of open dialogs, then the
    // dialogs themselves; the earlier place wins a tie.
    Rect best{};
    // Real covers are never negative, so -1 marks that no place is chosen yet and the first
    // candidate is taken.
    std::pair<double, double> bestCover{-1, -1};
    for (const Rect& candidate : candidates) {
        // Passing the size as its own minimum lets fitted move the place but never shrink it.
        // Cover is measured afterwards, since the move can push a place back over a dialog.
        const Rect place = fitted(candidate, available, size);
        std::pair<double, double> cover{0, 0};
        for (const OpenDialog& dialog : open) {
            cover.first += overlap(place, dialog.buttons);
            cover.second += overlap(place, dialog.frame);
        }
        // Pairs compare by their first member, then the second: {0, 5000} beats {10, 200}, so any
        // covered button outweighs covered dialog area.
        if (bestCover.first < 0 || cover < bestCover) {
            best = place;
            bestCover = cover;
        }
    }
    return best;
}

}  // namespace sorven
