// Where the application's windows go on the desktop: a window stays inside
// its screen's available area (the screen less the desktop's panels), and
// a dialog opens over the window it is about without covering another
// dialog that is still open, least of all that dialog's buttons. Pure
// geometry in screen pixels, y growing downwards; frames include the
// window manager's title bar where it is known.
#pragma once

#include <vector>

#include "kit/core/Rect.h"

namespace sorven {

struct WindowPlacement {
    // `frame` inside `available`: moved first (back up and left before down
    // and right), shrunk only where it is larger than the area, and never
    // below `minimum`. A minimum larger than the area keeps the top-left
    // corner, and with it the title bar, on the area.
    static Rect fitted(const Rect& frame, const Rect& available, Size<double> minimum);

    // The frame after its content grew by `growth` at the bottom (shrank,
    // when negative): the top edge stays where it is unless the taller
    // window would leave the area, then it moves up, and only a window
    // taller than the area is cut back to it.
    static Rect grown(const Rect& frame, double growth, const Rect& available, Size<double> minimum);

    // A window manager's frame around a window it has not framed yet, as
    // thick as the usual title bar and borders: what a window's size leaves
    // for it before the window is first shown.
    static constexpr Size<double> untoldDecoration{8, 40};

    // What a window manager's title bar takes beside the title: its
    // buttons (close, maximize, iconify) and margins.
    static constexpr double titleBarControls = 120;
    // The narrowest a window whose title is `titleWidth` wide may be so a
    // window manager shows that title whole.
    static double widthForTitle(double titleWidth) { return titleWidth + titleBarControls; }

    // The frame of a window the user has put nowhere yet: `preferred` cut
    // to the area (never below `minimum`), centred on it.
    static Rect firstFrame(Size<double> preferred, const Rect& available, Size<double> minimum);

    // A dialog that is open, and the row of its buttons.
    struct OpenDialog {
        Rect frame;
        Rect buttons;
    };
    // Space kept between a new dialog and an open one it moves away from.
    static constexpr double dialogGap = 12;

    // Where a dialog of `size` opens: centred over `host`, inside
    // `available`. Where that would cover an open dialog it moves below,
    // above or beside that one instead; when nothing on the area is clear
    // of every open dialog, it is put where it covers no open dialog's
    // buttons (and least of the dialogs themselves).
    static Rect dialogFrame(const Rect& host, Size<double> size, const Rect& available,
                            const std::vector<OpenDialog>& open);

    // Where a window of the application's own (about, library, shortcuts,
    // debug) opens over `host`: `preferred` cut to the area (never below
    // `minimum`), then placed as a dialog is, clear of the windows in
    // `open` where the area leaves room.
    static Rect windowFrame(const Rect& host, Size<double> preferred, Size<double> minimum, const Rect& available,
                            const std::vector<OpenDialog>& open);
};

}  // namespace sorven
