// What the project model reads of the rest of the application: the host
// clock, the recording manager (start time, merged status, the file each
// recorder writes), the timeline manager (state, the player's re-scrub),
// the capture devices and the camera history, the default scenes of a new
// project and the library's next project folder. The recording and timeline
// managers and the capture subsystem install their answers here when they
// start; until then a project sees no recording, the live state and no
// devices. Tests install their own (a virtual clock, a fake recording).
//
// One environment per process; `current` may be read from any thread, but
// the hooks are called on the timeline's thread (the main loop).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/RecordingStatus.h"
#include "kit/media/MediaTime.h"
#include "kit/platform/Clock.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

class Scene;

// The timeline manager's application-wide switch.
enum class TimelineState { live = 0, recording = 1, replaying = 2 };

struct TimelineEnvironment {
    // Never null.
    std::shared_ptr<const Clock> clock;
    // The host-clock time at which the current recording started.
    std::function<std::optional<MediaTime>()> recordingStartTime;
    std::function<std::optional<RecordingStatus>()> recordingStatus;
    // The file the recorder of that capture source writes; nothing when no
    // recorder records that source.
    std::function<std::optional<std::filesystem::path>(const std::string& captureID)> recorderDestination;
    // The length of a recording file; nothing when it cannot be read.
    std::function<std::optional<MediaTime>(const std::filesystem::path&)> recordingLength;
    std::function<TimelineState()> timelineState;
    std::function<void()> scrubAgain;
    std::function<std::vector<std::shared_ptr<Scene>>()> defaultScenes;
    std::function<std::vector<VideoCaptureDevicePtr>()> videoInputs;
    std::function<std::vector<std::string>()> cameraHistory;
    // Queued to the main loop at the end of the camera fallback.
    std::function<void()> startUsedCaptureSessions;
    // A free folder name for a new project package.
    std::function<std::filesystem::path()> newProjectURL;
    // Where recordings and exports do their work besides the ".processing"
    // folder next to a project; looked through when a project opens. May be
    // empty, and may give nothing.
    std::function<std::optional<std::filesystem::path>()> processingFolder;

    // The host clock, no recording, recording lengths from the movie
    // headers, live, the capture browser's devices,
    // the camera history of the settings, the set-up scene, and a dated name
    // in the media library.
    static std::shared_ptr<TimelineEnvironment> makeDefault();

    static std::shared_ptr<const TimelineEnvironment> current();
    // Null puts back the default.
    static void install(std::shared_ptr<const TimelineEnvironment> environment);

    // The host clock now as a media time.
    MediaTime now() const { return MediaTime::fromInstant(clock->now()); }
    // Now minus the recording's start; zero without a start time.
    MediaTime recordingOffset() const;
};

}  // namespace sorven
