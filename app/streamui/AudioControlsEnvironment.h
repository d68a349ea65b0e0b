// What the audio controls reach outside themselves: the microphones, the
// audio router's current one and level, the mute setting, the timeline's
// state and the analytics. `standard()` takes the application's parts;
// tests give their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/streamui/StreamServices.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/timeline/ProjectContext.h"

namespace sorven::streamui {

struct AudioControlsEnvironment {
    Executor* main = nullptr;
    AnyPublisher<std::vector<CaptureDevice>> audioInputs;
    std::function<std::vector<CaptureDevice>()> currentAudioInputs;
    // The router's microphone; may publish on the thread that changed it.
    AnyPublisher<std::optional<CaptureDevice>> inputDevice;
    std::function<std::optional<CaptureDevice>()> currentInputDevice;
    // Decibels, for every captured buffer.
    AnyPublisher<std::optional<float>> averagePowerLevel;
    // The mute setting: its current value at once, then every change, on
    // the thread that changed it.
    AnyPublisher<std::optional<bool>> audioIsMuted;
    std::function<bool()> isMuted;
    std::function<void(bool)> setMuted;
    // Stores the choice as the selected microphone and switches the router
    // to it (the router ignores a switch to the one it uses).
    std::function<void(const CaptureDevice& device)> chooseInputDevice;
    AnyPublisher<TimelineState> timelineState;
    std::function<void(const std::string& event, const std::optional<AnalyticsProperties>& properties)> track;

    static AudioControlsEnvironment standard(const StreamServices& services);
};

}  // namespace sorven::streamui
