// The clip strip's cells as assistive technology sees them: the strip paints
// its cells rather than making a widget of each, so a screen reader would
// find one blank list. With this, each cell is a list item of the strip,
// "Clip 1", "Clip 2", ..., with its place on the screen, and not showing
// while it is scrolled out of view.
//
// GUI thread only.
#pragma once

namespace sorven::timelineui {

class ClipStrip;

// Called by each strip once it is built.
void makeClipStripAccessible(ClipStrip* strip);

}  // namespace sorven::timelineui
