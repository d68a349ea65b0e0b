// Carries the selected microphone's sound to where it is needed: into the
// virtual microphone (through the HAL buffer and an output stream into the
// virtual device's sink), to the recorders (`sampleBuffer`), to the RTMP
// broadcaster while it broadcasts, and to the level meter (the levels). It
// chooses the microphone when the list of audio inputs changes and runs it
// only while something needs it. The virtual device's own source is never
// captured (the application would record itself, and whatever else plays
// into the device): not as the microphone, not as the system's default, not
// as the saved one, not from the list, not when asked for, and not for the
// broadcast.
//
// The virtual device is a separate program's (its host), which comes and
// goes: it is looked up at construction and again whenever PipeWire's
// device list changes, by its unique identifier (`HALname` without spaces,
// then "_UID"): the source its host publishes for it, then its sink among
// the audio devices ("HAL found" / "HAL not found"; "HAL lost" when it
// went, "HAL set up again" when its sink or PipeWire was made anew; a
// failing output logs "Error setting up HAL output unit: …"). While it is
// there an output plays into it and the microphone runs; without it, the
// microphone runs only while recording or broadcasting.
//
// The microphone: the one the user picked (the saved one) whenever it is
// there, taken 1.0 s after it appears, also in place of a fallback that
// was used while it was absent; otherwise the system's default, else the
// first built-in one, else the first one. A microphone that leaves the list
// is let go (nothing shows as the microphone until one is chosen again), so
// one plugged back in is taken afresh. The router stores nothing.
//
// For each microphone buffer: silenced in place when the mute setting is on
// (a buffer without data is then dropped), stored into the HAL buffer when
// the device was set up, appended to the broadcast while broadcasting, then
// published. The levels follow the microphone's whenever it runs, and are
// computed before muting.
//
// Threads: buffers and levels are published on the microphone session's
// queue; the output stream pulls on PipeWire's real-time thread; the
// virtual device is looked for on the device queue (given, or the router's
// own "co.sorven.AudioServerRouter.device"), where `isHALActivePublisher`
// publishes; the saved microphone is switched to on the main queue. Every
// member may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/live/audio/AudioOutputUnit.h"
#include "kit/live/audio/AudioRouterLinks.h"
#include "kit/live/audio/AudioSession.h"
#include "kit/live/audio/HALBuffer.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"
#include "kit/settings/SelectedAudioDevice.h"
#include "kit/settings/UserDefault.h"

namespace sorven {

class CaptureDeviceBrowser;

class AudioServerRouter {
public:
    // Everything the router works with. `standard` gives the real parts:
    // the build constants' `HALname`, the given PipeWire registry, PipeWire
    // capture sessions (looking their devices up in it) and output, the
    // microphones of `devices` (which must outlive the router), the user
    // settings and the main queue, with the given recording and
    // broadcasting links (none: never recording, never broadcasting).
    struct Environment {
        std::string halName;
        // Names that begin with it are the virtual device's too.
        std::string halPrefix;
        std::shared_ptr<PipeWireAudioNodes> nodes;
        std::function<std::unique_ptr<AudioSession>()> makeSession;
        AudioOutputUnitFactory makeOutputUnit;
        AnyPublisher<std::vector<CaptureDevice>> audioInputs;
        std::shared_ptr<RecordingStatusSource> recording;
        std::shared_ptr<AudioBroadcastTarget> broadcaster;
        UserDefault<bool>* audioIsMuted = nullptr;
        UserDefault<SelectedAudioDevice>* selectedAudioDevice = nullptr;
        Executor* mainQueue = nullptr;
        // Where the virtual device is looked for after construction; none:
        // a queue of the router's own.
        Executor* deviceQueue = nullptr;

        static Environment standard(CaptureDeviceBrowser& devices, std::shared_ptr<PipeWireAudioNodes> nodes,
                                    std::shared_ptr<RecordingStatusSource> recording = nullptr,
                                    std::shared_ptr<AudioBroadcastTarget> broadcaster = nullptr);
    };

    enum class HALSetupError { HALNotFound = 1, failedToSetUnitDevice };

    explicit AudioServerRouter(Environment environment);
    ~AudioServerRouter();
    AudioServerRouter(const AudioServerRouter&) = delete;
    AudioServerRouter& operator=(const AudioServerRouter&) = delete;

    // The microphone: the device last switched to (nothing when that failed).
    std::optional<CaptureDevice> inputDevice() const { return inputCaptureSession_->selectedAudioDevice(); }
    AnyPublisher<std::optional<CaptureDevice>> inputDevicePublisher() const {
        return inputCaptureSession_->selectedAudioDevicePublisher();
    }
    // Makes `device` the microphone; stores nothing. The virtual device is
    // refused.
    void switchInputDevice(const CaptureDevice& device);

    std::optional<SampleBuffer> sampleBuffer() const { return sampleBuffer_.get(); }
    AnyPublisher<std::optional<SampleBuffer>> sampleBufferPublisher() const { return sampleBuffer_.publisher(); }
    std::optional<float> averagePowerLevel() const { return averagePowerLevel_.get(); }
    AnyPublisher<std::optional<float>> averagePowerLevelPublisher() const { return averagePowerLevel_.publisher(); }
    std::optional<float> peakHoldLevel() const { return peakHoldLevel_.get(); }
    AnyPublisher<std::optional<float>> peakHoldLevelPublisher() const { return peakHoldLevel_.publisher(); }

    // Whether the virtual device is there and played into.
    bool isHALActive() const { return isHALActive_.load(); }
    // The same: the current value first, then each change.
    AnyPublisher<bool> isHALActivePublisher() const { return halActive_.publisher(); }
    bool isMicrophoneRunning() const { return inputCaptureSession_->isRunning(); }
    // Output cycles that found too little of the microphone buffered and
    // played silence (a late microphone, or none).
    std::uint64_t outputShortPullCount() const { return halBuffer_->shortPullCount(); }

private:
    // The virtual device's sink node, when its source is there too.
    std::optional<std::uint32_t> virtualDeviceSink() const;
    std::optional<HALSetupError> setupWithHAL() SORVEN_REQUIRES(outputMutex_);
    void checkVirtualDevice();
    std::optional<CaptureDevice> savedDevice() const;
    void switchToSavedDevice(const CaptureDevice& device);
    void route(SampleBuffer sampleBuffer);
    void audioInputsChanged(const std::vector<CaptureDevice>& listed);
    void updateCaptureSessions(std::optional<bool> isRecording, std::optional<bool> isBroadcasting);
    std::optional<CaptureDevice> sourceNamed(const std::string& name) const;
    bool isVirtualDevice(const CaptureDevice& device) const;

    Environment environment_;
    std::unique_ptr<AudioSession> inputCaptureSession_;
    std::atomic<bool> isHALActive_{false};
    Published<bool> halActive_{false};
    // Declared before the output, which pulls from it until it is gone.
    std::unique_ptr<HALBuffer> halBuffer_;
    Mutex outputMutex_;
    std::unique_ptr<AudioOutputUnit> halOutputUnit_ SORVEN_GUARDED_BY(outputMutex_);
    std::uint32_t outputSinkID_ SORVEN_GUARDED_BY(outputMutex_) = 0;
    bool halChecked_ SORVEN_GUARDED_BY(outputMutex_) = false;
    std::unique_ptr<DispatchQueue> ownDeviceQueue_;
    LatestFrameStream<SampleBuffer> sampleBuffer_;
    Published<std::optional<float>> averagePowerLevel_{std::nullopt};
    Published<std::optional<float>> peakHoldLevel_{std::nullopt};
    Mutex statusMutex_;
    std::optional<RecordingStatus> lastStatus_ SORVEN_GUARDED_BY(statusMutex_);
    CancellableSet cancellables_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
