// A custom-painted widget that acts on a click (a canvas toolbar button, a
// drawer's or the strip's tile) as a screen reader should meet it: a button
// under its accessible name, whose press action does what a click on its
// middle does. Left alone, such a widget is a nameless pane ("filler") on
// the accessibility bus, and only a sighted user finds it.
//
// GUI thread only.
#pragma once

class QWidget;

namespace sorven {

// Before the widget is first given an accessible name or shown: the
// accessibility layer keeps the first description it makes of a widget.
void presentAsButton(QWidget* widget);

}  // namespace sorven
