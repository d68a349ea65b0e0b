// The timeline band as the application builds it: over the process's
// timeline, recording and filmstrip managers, the main window's undo
// manager, the media library, the audio router's microphone, the UI kit's
// dialogs and the analytics events.
//
// GUI thread, after the engine's shared parts are configured.
#pragma once

#include <QWidget>

namespace sorven::timelineui {

class TimelineView;

// A band made, set up and parented to `parent`.
TimelineView* makeSharedTimelineBand(QWidget* parent, std::function<void()> openLibrary);

}  // namespace sorven::timelineui
