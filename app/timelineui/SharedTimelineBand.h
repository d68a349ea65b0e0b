// The timeline band as the application builds it: over the engine's
// timeline, recording and filmstrip managers, the main window's undo
// manager, the media library, the audio router's microphone, the UI kit's
// dialogs and the analytics events.
//
// GUI thread, once the engine is made; the engine, the services and the
// events outlive the band.
#pragma once

#include <QWidget>

#include "app/model/shared/EventSink.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven::timelineui {

class TimelineView;

// A band made, set up and parented to `parent`.
TimelineView* makeSharedTimelineBand(Engine& engine, const ProcessServices& services, EventSink& events,
                                     QWidget* parent, std::function<void()> openLibrary);

}  // namespace sorven::timelineui
