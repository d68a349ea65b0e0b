// What the audio controls and the stream sheet work on in the application:
// the main loop, the engine's device browser, audio router, timeline
// manager and broadcaster, the keychain that keeps the stream key, the
// broadcaster's log and the analytics. Handed in by the main window's
// builder; every part outlives the views made with it.
#pragma once

#include "app/model/shared/EventSink.h"
#include "app/streamui/model/StreamLogTap.h"

namespace sorven {
class AudioServerRouter;
class Broadcaster;
class CaptureDeviceBrowser;
class Executor;
class Keychain;
class TimelineManager;
}  // namespace sorven

namespace sorven::streamui {

struct StreamServices {
    Executor& main;
    CaptureDeviceBrowser& devices;
    AudioServerRouter& audioRouter;
    TimelineManager& timelines;
    Broadcaster& broadcaster;
    Keychain& keychain;
    StreamLogTap& log;
    EventSink& events;
};

}  // namespace sorven::streamui
