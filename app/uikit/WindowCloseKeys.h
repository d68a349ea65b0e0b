// The keys that close a secondary window on the desktop: Ctrl+W (the
// platform's Close key) from anywhere in the window, and Escape when
// nothing inside the window used it (a field cancelling its edit, a page
// of a web view, a shortcut recorder keep theirs). The main window takes
// neither: closing it is not undone by a key.
//
// GUI thread only.
#pragma once

class QWidget;

namespace sorven {

// Once, on the window itself (a top-level widget); the keys live as long
// as the window.
void closeWithKeys(QWidget* window);

}  // namespace sorven
