// What the project model reads of the rest of the application: the host
// clock, the recording manager (start time, merged status, the file each
// recorder writes), the timeline manager (state, the player's re-scrub),
// the attached cameras and the camera history, the default scenes of a new
// project and the library's next project folder.
//
// The engine makes one and hands it to the timeline manager, which hands it
// to every project it makes or opens (`Timeline::make`, `Timeline::load`);
// the hooks reach the recording manager, the timeline manager and the
// engine's other parts each through a gate (kit/platform/PartGate.h) that
// the engine, the one owner of their teardown, closes before the part goes:
// closing waits for the calls in progress, and from then on the hook gives
// `standalone`'s answer, so a project that outlives them sees no recording,
// the live state and no devices. A tool or a test makes its own
// (`standalone`, a virtual clock, a fake recording) and passes it in.
//
// The hooks are filled in on the main loop before the parts that call them
// run; they are called on the timeline's thread (the main loop), and those
// a clip's length reads (the clock, the recording's start and status, the
// timeline state) also on the filmstrip's and the exporter's queues, which
// may outlive the engine.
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

class MediaLibrary;
class Scene;

// The timeline manager's application-wide switch.
enum class TimelineState { live = 0, recording = 1, replaying = 2 };

struct ProjectContext {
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
    // The local cameras attached now: a project's camera layers are read
    // with them, and its camera fallback picks among them.
    std::function<std::vector<VideoCaptureDevicePtr>()> videoInputs;
    std::function<std::vector<std::string>()> cameraHistory;
    // Queued to the main loop at the end of the camera fallback.
    std::function<void()> startUsedCaptureSessions;
    // A free folder name for a new project package.
    std::function<std::filesystem::path()> newProjectURL;
    // Why a new project's package may not be made in `folder` now (the
    // library's folder is not the one it made); empty, or giving nothing:
    // it may. Called on the save queue.
    std::function<std::error_code(const std::filesystem::path& folder)> newPackageRefused;
    // Where recordings and exports do their work besides the ".processing"
    // folder next to a project; looked through when a project opens. May be
    // empty, and may give nothing.
    std::function<std::optional<std::filesystem::path>()> processingFolder;

    // A context of a process without an engine: the host clock, no
    // recording, recording lengths from the movie headers, live, no
    // devices, the camera history of the settings, the set-up scene, and a
    // dated name in `library` for a new project. Without a library the
    // caller names new projects (`newProjectURL`) or only opens them.
    static std::shared_ptr<ProjectContext> standalone(std::shared_ptr<MediaLibrary> library = nullptr);

    // The host clock now as a media time.
    MediaTime now() const { return MediaTime::fromInstant(clock->now()); }
    // Now minus the recording's start; zero without a start time.
    MediaTime recordingOffset() const;
};

}  // namespace sorven
