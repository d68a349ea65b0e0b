#include "kit/live/audio/AudioServerRouter.h"

#include <algorithm>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/live/audio/AudioCaptureSession.h"
#include "kit/live/audio/AudioDevice.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace {

using namespace std::chrono_literals;

// A saved microphone that is back gets a moment to settle before it is used.
constexpr Duration savedDeviceDelay = 1s;

struct NeverRecording final : RecordingStatusSource {
    std::optional<RecordingStatus> recordingStatus() const override { return std::nullopt; }
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override {
        return AnyPublisher<std::optional<RecordingStatus>>::just(std::nullopt);
    }
};

struct NeverBroadcasting final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return false; }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return AnyPublisher<bool>::just(false); }
    void appendAudio(const SampleBuffer&) override {}
};

}  // namespace

AudioServerRouter::Environment AudioServerRouter::Environment::standard(
    CaptureDeviceBrowser& devices, std::shared_ptr<PipeWireAudioNodes> nodes,
    std::shared_ptr<RecordingStatusSource> recording, std::shared_ptr<AudioBroadcastTarget> broadcaster) {
    Environment environment;
    environment.halName = Constants::conditionalConstants().HALname;
    environment.halPrefix = Constants::conditionalConstants().HALprefix;
    environment.nodes = nodes;
    environment.makeSession = [nodes] { return std::make_unique<AudioCaptureSession>(nodes); };
    environment.makeOutputUnit = &AudioOutputUnit::pipeWire;
    environment.audioInputs = devices.audioInputsPublisher();
    environment.recording = recording ? std::move(recording) : std::make_shared<NeverRecording>();
    environment.broadcaster = broadcaster ? std::move(broadcaster) : std::make_shared<NeverBroadcasting>();
    environment.audioIsMuted = &PersistentSettings::audioIsMuted();
    environment.selectedAudioDevice = &PersistentSettings::selectedAudioDevice();
    environment.mainQueue = &MainLoop::shared();
    return environment;
}

AudioServerRouter::AudioServerRouter(Environment environment)
    : environment_(std::move(environment)),
      inputCaptureSession_(environment_.makeSession()),
      halBuffer_(std::make_unique<HALBuffer>()) {
    if (setupWithHAL()) {
        Log::debug("HAL not found");
        isHALActive_ = false;
    } else {
        Log::debug("HAL found");
    }

    // The meter follows the microphone whenever it runs, device or not.
    cancellables_.insert(inputCaptureSession_->averagePowerLevelPublisher().sink(
        safety_.bind([this](const std::optional<float>& level) { averagePowerLevel_.set(level); })));
    cancellables_.insert(inputCaptureSession_->peakHoldLevelPublisher().sink(
        safety_.bind([this](const std::optional<float>& level) { peakHoldLevel_.set(level); })));
    cancellables_.insert(inputCaptureSession_->audioSampleBufferPublisher().sink(
        safety_.bind([this](const std::optional<SampleBuffer>& s) {
            if (s) route(*s);
        })));
    cancellables_.insert(environment_.audioInputs.sink(
        safety_.bind([this](const std::vector<CaptureDevice>& inputs) { audioInputsChanged(inputs); })));
    cancellables_.insert(environment_.recording->recordingStatusPublisher().sink(
        safety_.bind([this](const std::optional<RecordingStatus>& status) {
            if (!status) return;
            {
                MutexLock lock(statusMutex_);
                if (lastStatus_ == status) return;
                lastStatus_ = status;
            }
            // The source still holds its old value while it announces.
            updateCaptureSessions(*status == RecordingStatus::started, std::nullopt);
        })));
    cancellables_.insert(environment_.broadcaster->isBroadcastingPublisher().sink(
        safety_.bind([this](const bool& broadcasting) { updateCaptureSessions(std::nullopt, broadcasting); })));
    updateCaptureSessions(std::nullopt, std::nullopt);
}

AudioServerRouter::~AudioServerRouter() {
    safety_.cancel();
    cancellables_.cancelAll();
    halOutputUnit_.reset();
}

std::optional<CaptureDevice> AudioServerRouter::sourceNamed(const std::string& name) const {
    for (const auto& node : environment_.nodes->nodes())
        if (node.isSource() && node.name == name) return captureDevice(node);
    return std::nullopt;
}

bool AudioServerRouter::isVirtualDevice(const CaptureDevice& device) const {
    return isSorvenHAL(device, environment_.halName, environment_.halPrefix);
}

void AudioServerRouter::switchInputDevice(const CaptureDevice& device) {
    if (isVirtualDevice(device)) {
        Log::warning("The virtual microphone cannot be the microphone: " + device.localizedName);
        return;
    }
    inputCaptureSession_->switchAudioDevice(device);
}

std::optional<AudioServerRouter::HALSetupError> AudioServerRouter::setupWithHAL() {
    const auto uid = virtualDeviceUID(environment_.halName);
    if (!sourceNamed(virtualDeviceSourceName(uid))) return HALSetupError::HALNotFound;
    isHALActive_ = true;

    const auto sinkName = virtualDeviceSinkName(uid);
    const auto devices = AudioDevice::all(*environment_.nodes);
    const bool hasSink = std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& device) {
        return device.uid(*environment_.nodes) == sinkName;
    });
    if (!hasSink) return HALSetupError::HALNotFound;

    std::string error;
    halOutputUnit_ = environment_.makeOutputUnit(sinkName, *halBuffer_, error);
    if (!halOutputUnit_) {
        Log::error("Error setting up HAL output unit: " + error);
        return HALSetupError::failedToSetUnitDevice;
    }
    return std::nullopt;
}

void AudioServerRouter::route(SampleBuffer sampleBuffer) {
    if (environment_.audioIsMuted && environment_.audioIsMuted->wrappedValue().value_or(false)) {
        if (sampleBuffer.mute()) return;  // nothing to silence: dropped
    }
    if (halOutputUnit_ && isHALActive_) halBuffer_->store(sampleBuffer);
    if (environment_.broadcaster->isBroadcasting()) environment_.broadcaster->appendAudio(sampleBuffer);
    sampleBuffer_.set(std::move(sampleBuffer));
}

void AudioServerRouter::updateCaptureSessions(std::optional<bool> isRecording, std::optional<bool> isBroadcasting) {
    const bool recording = isRecording.value_or(environment_.recording->recordingStatus() == RecordingStatus::started);
    const bool broadcasting = isBroadcasting.value_or(environment_.broadcaster->isBroadcasting());
    if (broadcasting || recording || isHALActive_)
        inputCaptureSession_->startIfNotRunning();
    else
        inputCaptureSession_->stopIfRunning();
}

void AudioServerRouter::audioInputsChanged(const std::vector<CaptureDevice>& listed) {
    const auto inputs = excludingSorvenHAL(listed, environment_.halName, environment_.halPrefix);
    if (const auto current = inputCaptureSession_->selectedAudioDevice()) {
        const bool stillThere = std::any_of(inputs.begin(), inputs.end(),
                                            [&](const CaptureDevice& d) { return d.uniqueID == current->uniqueID; });
        if (stillThere) return;
        // Its stream went with it: kept as the selection, the device would
        // show as the microphone and be passed over when it comes back.
        inputCaptureSession_->removeAudioDevice();
    }
    if (environment_.selectedAudioDevice) {
        if (const auto saved = environment_.selectedAudioDevice->wrappedValue()) {
            if (const auto device = sourceNamed(saved->uniqueID); device && !isVirtualDevice(*device)) {
                environment_.mainQueue->postAfter(savedDeviceDelay, safety_.wrap([this, device = *device] {
                    inputCaptureSession_->switchAudioDevice(device);
                }));
                return;
            }
        }
    }
    if (const auto name = environment_.nodes->defaultSourceName()) {
        // With no other source, the system's default is the virtual device.
        if (const auto device = sourceNamed(*name); device && !isVirtualDevice(*device)) {
            inputCaptureSession_->switchAudioDevice(*device);
            return;
        }
    }
    if (inputs.empty()) return;
    auto builtIn = std::find_if(inputs.begin(), inputs.end(), [](const CaptureDevice& d) { return d.isBuiltIn; });
    inputCaptureSession_->switchAudioDevice(builtIn != inputs.end() ? *builtIn : inputs.front());
}

}  // namespace sorven
