// What the audio router needs of a microphone session: starting and
// stopping it, switching its device, and its published buffers, levels and
// device. `AudioCaptureSession` is the real one; tests drive the router
// with stand-ins.
//
// Threads: every member may be called from any thread; buffers and levels
// are published on the session's own queue.
#pragma once

#include <optional>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class AudioSession {
public:
    virtual ~AudioSession() = default;

    virtual void startIfNotRunning() = 0;
    virtual void stopIfRunning() = 0;
    virtual bool isRunning() const = 0;

    // Makes `device` the session's only input; nothing when it is the
    // input already.
    virtual void switchAudioDevice(const CaptureDevice& device) = 0;
    // No input any more (the device went away): a switch to the same device
    // later opens it afresh.
    virtual void removeAudioDevice() = 0;
    // The device last switched to; nothing when that switch failed.
    virtual std::optional<CaptureDevice> selectedAudioDevice() const = 0;
    virtual AnyPublisher<std::optional<CaptureDevice>> selectedAudioDevicePublisher() const = 0;

    // Each buffer is published after the levels computed from it.
    virtual AnyPublisher<std::optional<SampleBuffer>> audioSampleBufferPublisher() const = 0;
    virtual AnyPublisher<std::optional<float>> averagePowerLevelPublisher() const = 0;
    virtual AnyPublisher<std::optional<float>> peakHoldLevelPublisher() const = 0;
};

}  // namespace sorven
