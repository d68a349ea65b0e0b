// A microphone captured through a PipeWire capture stream that names it
// ("sorven-microphone-input", aimed at the chosen node and never moved to
// another). For every buffer the stream delivers, the session publishes
// the loudest channel's levels, then the buffer itself: interleaved 32-bit
// float in the node's rate and channel count, stamped with the host-clock
// time of its capture cycle.
//
// The session captures while it runs (`startIfNotRunning`/`stopIfRunning`)
// and has an input (`switchAudioDevice`). A device that cannot be opened
// (no such source any more) leaves the session without an input and
// `selectedAudioDevice` empty, logged as "Unable to add audio device input:
// …". When the node's format changes while the session runs, the stream is
// started again in the new format. When PipeWire goes away the session
// loses its input (`selectedAudioDevice` empty) and connects again by
// itself; switching to a device once the list has it back opens it.
//
// Threads: the session's queue is the thread of its PipeWire loop, named
// "co.sorven.AudioCaptureSession.<UUID>"; buffers and levels are published
// there. The stream's process callback runs on PipeWire's real-time thread
// and follows the real-time rule (kit/platform/RealtimeRing.h): it copies
// the samples into a ring and wakes the queue through an eventfd. Every
// member may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kit/live/audio/AudioSession.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class AudioCaptureSession final : public AudioSession {
public:
    // Idle, without an input. Devices are looked up in `nodes`.
    explicit AudioCaptureSession(std::shared_ptr<PipeWireAudioNodes> nodes);
    ~AudioCaptureSession() override;
    AudioCaptureSession(const AudioCaptureSession&) = delete;
    AudioCaptureSession& operator=(const AudioCaptureSession&) = delete;

    void startIfNotRunning() override;
    void stopIfRunning() override;
    bool isRunning() const override { return running_.load(); }
    void switchAudioDevice(const CaptureDevice& device) override;
    void removeAudioDevice() override;

    std::optional<CaptureDevice> selectedAudioDevice() const override { return selectedAudioDevice_.get(); }
    AnyPublisher<std::optional<CaptureDevice>> selectedAudioDevicePublisher() const override {
        return selectedAudioDevice_.publisher();
    }
    std::optional<SampleBuffer> audioSampleBuffer() const { return audioSampleBuffer_.get(); }
    AnyPublisher<std::optional<SampleBuffer>> audioSampleBufferPublisher() const override {
        return audioSampleBuffer_.publisher();
    }
    std::optional<float> averagePowerLevel() const { return averagePowerLevel_.get(); }
    AnyPublisher<std::optional<float>> averagePowerLevelPublisher() const override {
        return averagePowerLevel_.publisher();
    }
    std::optional<float> peakHoldLevel() const { return peakHoldLevel_.get(); }
    AnyPublisher<std::optional<float>> peakHoldLevelPublisher() const override { return peakHoldLevel_.publisher(); }

    const std::string& queueLabel() const { return queueLabel_; }

private:
    struct Engine;

    const std::string queueLabel_;
    std::shared_ptr<PipeWireAudioNodes> nodes_;
    std::atomic<bool> running_{false};
    LatestFrameStream<SampleBuffer> audioSampleBuffer_;
    Published<std::optional<float>> averagePowerLevel_{std::nullopt};
    Published<std::optional<float>> peakHoldLevel_{std::nullopt};
    Published<std::optional<CaptureDevice>> selectedAudioDevice_{std::nullopt};
    std::unique_ptr<Engine> engine_;
};

}  // namespace sorven
