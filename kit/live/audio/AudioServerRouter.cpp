/*
 * Moves microphone buffers from the capture session to the HAL buffer, the broadcaster and the
 * published stream, and decides which microphone runs and when. Three kinds of event drive it:
 * device registry changes lead to `checkVirtualDevice`, recording and broadcast announcements to
 * `updateCaptureSessions`, and a new input list to `audioInputsChanged`. The output unit is
 * replaced under `outputMutex_`, while the atomic `isHALActive_` lets the buffer path read the
 * outcome without that lock.
 */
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

// Takes the place of a null link, so the router can use `environment_.recording` without checking
// it.
struct NeverRecording final : RecordingStatusSource {
    std::optional<RecordingStatus> recordingStatus() const override { return std::nullopt; }
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override {
        return AnyPublisher<std::optional<RecordingStatus>>::just(std::nullopt);
    }
};

// The same for a null broadcaster; `route` asks `isBroadcasting` first, so it does not reach the
// empty `appendAudio`.
struct NeverBroadcasting final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return false; }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return AnyPublisher<bool>::just(false); }
    void appendAudio(const SampleBuffer&) override {}
};

}  // namespace

// Leaves `deviceQueue` null, which makes the constructor create the router's own queue.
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
    // The pointer in `environment_` is set to the owned queue, so later code posts to one place
    // whoever supplied it.
    if (!environment_.deviceQueue) {
        ownDeviceQueue_ = std::make_unique<DispatchQueue>("co.sorven.AudioServerRouter.device");
        environment_.deviceQueue = ownDeviceQueue_.get();
    }
    // The first look is made here, so the router starts with what is there;
    // later ones follow the device list.
    checkVirtualDevice();
    // The look is posted rather than made on the announcing thread. The posted task is wrapped
    // separately, because it can still be waiting in the queue after the subscription has ended.
    cancellables_.insert(environment_.nodes->changes().sink(safety_.bind(
        [this](const int&) { environment_.deviceQueue->post(safety_.wrap([this] { checkVirtualDevice(); })); })));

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
                // Repeated announcements of one status stop here. The lock covers only the
                // comparison, so the session is not started or stopped while it is held.
                MutexLock lock(statusMutex_);
                if (lastStatus_ == status) return;
                lastStatus_ = status;
            }
            // The source still holds its old value while it announces.
            updateCaptureSessions(*status == RecordingStatus::started, std::nullopt);
        })));
    // The announced value is passed on, so the decision does not depend on whether the broadcaster
    // has stored it yet.
    cancellables_.insert(environment_.broadcaster->isBroadcastingPublisher().sink(
        safety_.bind([this](const bool& broadcasting) { updateCaptureSessions(std::nullopt, broadcasting); })));
    // Decides once more from the links' present values, now that every subscription is in place.
    updateCaptureSessions(std::nullopt, std::nullopt);
}

// Callbacks are cut off first, then the subscriptions, then the router's own queue, whose tasks
// would touch the output. The output goes last, while `halBuffer_`, which it pulls from, still
// exists: members are destroyed only after this body.
AudioServerRouter::~AudioServerRouter() {
    safety_.cancel();
    cancellables_.cancelAll();
    ownDeviceQueue_.reset();
    MutexLock lock(outputMutex_);
    halOutputUnit_.reset();
}

// Takes the first source whose name matches exactly; a sink of the same name is passed over.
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

// Gives an id only when both halves of the device are present. `checkVirtualDevice` compares that
// id with `outputSinkID_` to notice a sink that was made again.
std::optional<std::uint32_t> AudioServerRouter::virtualDeviceSink() const {
    const auto uid = virtualDeviceUID(environment_.halName);
    if (!sourceNamed(virtualDeviceSourceName(uid))) return std::nullopt;
    const auto sinkName = virtualDeviceSinkName(uid);
    for (const auto& device : AudioDevice::all(*environment_.nodes))
        if (device.uid(*environment_.nodes) == sinkName) return device.id;
    return std::nullopt;
}

// An empty result means success. The sink is looked up again, so `outputSinkID_` comes from this
// lookup and not from the caller's. On failure `halOutputUnit_` is left as it was, which is null
// when called from `checkVirtualDevice`.
std::optional<AudioServerRouter::HALSetupError> AudioServerRouter::setupWithHAL() {
    const auto sink = virtualDeviceSink();
    if (!sink) return HALSetupError::HALNotFound;
    std::string error;
    auto unit =
        environment_.makeOutputUnit(virtualDeviceSinkName(virtualDeviceUID(environment_.halName)), *halBuffer_, error);
    if (!unit) {
        Log::error("Error setting up HAL output unit: " + error);
        return HALSetupError::failedToSetUnitDevice;
    }
    halOutputUnit_ = std::move(unit);
    outputSinkID_ = *sink;
    return std::nullopt;
}

// Compares the sink found now with the one in use, rebuilds the output if they differ or the
// stream is disconnected, and announces only a change of state. The announcement comes after
// `outputMutex_` is released, so subscribers do not run under it. After a failed setup there is no
// output unit, so the next registry change tries again.
void AudioServerRouter::checkVirtualDevice() {
    std::optional<bool> changedTo;
    {
        MutexLock lock(outputMutex_);
        // The same sink node with the stream still linked to it: nothing to
        // do. A sink made again (its host restarted) has a new id; a stream
        // whose sink or PipeWire went is of no more use.
        const auto sink = virtualDeviceSink();
        // A missing sink is an empty optional, which equals no id, so a lost device falls through
        // to the teardown below.
        if (halOutputUnit_ && sink == outputSinkID_ && halOutputUnit_->isConnected()) return;
        const bool wasActive = isHALActive_.load();
        const bool firstLook = !halChecked_;
        halChecked_ = true;
        // The old output goes before a new one is made, so two never pull at once; `pull` works
        // through a single scratch area.
        halOutputUnit_.reset();
        const bool found = sink && !setupWithHAL();
        if (found)
            Log::debug(wasActive ? "HAL set up again" : "HAL found");
        else if (wasActive)
            Log::debug("HAL lost");
        else if (firstLook)
            Log::debug("HAL not found");
        // Set before the announcement and before `updateCaptureSessions`, which reads it to decide
        // whether the microphone is needed.
        isHALActive_ = found;
        // An output replaced within one look was active before and is active after, so nothing is
        // announced. The first look announces even "not found".
        if (found != wasActive || firstLook) changedTo = found;
    }
    if (!changedTo) return;
    halActive_.set(*changedTo);
    updateCaptureSessions(std::nullopt, std::nullopt);
}

// Muting comes first, so every destination gets the same silenced buffer. An unset mute setting
// counts as not muted.
void AudioServerRouter::route(SampleBuffer sampleBuffer) {
    if (environment_.audioIsMuted && environment_.audioIsMuted->wrappedValue().value_or(false)) {
        if (sampleBuffer.mute()) return;  // nothing to silence: dropped
    }
    // Whichever output plays the buffer now; none between two of them.
    if (isHALActive_.load()) halBuffer_->store(sampleBuffer);
    if (environment_.broadcaster->isBroadcasting()) environment_.broadcaster->appendAudio(sampleBuffer);
    // Publishing moves the buffer away, so it has to stay the last use.
    sampleBuffer_.set(std::move(sampleBuffer));
}

// A given argument overrides what the link reports, for callers that know a value the link may not
// hold yet. For example, with "started" just announced and the source still reporting nothing,
// `isRecording` is true and the microphone starts. It stops only when recording, broadcasting and
// the virtual device are all off.
void AudioServerRouter::updateCaptureSessions(std::optional<bool> isRecording, std::optional<bool> isBroadcasting) {
    const bool recording = isRecording.value_or(environment_.recording->recordingStatus() == RecordingStatus::started);
    const bool broadcasting = isBroadcasting.value_or(environment_.broadcaster->isBroadcasting());
    if (broadcasting || recording || isHALActive_.load())
        inputCaptureSession_->startIfNotRunning();
    else
        inputCaptureSession_->stopIfRunning();
}

// Returns the saved microphone only if the registry has it as a source now; its `uniqueID` is
// matched against node names.
std::optional<CaptureDevice> AudioServerRouter::savedDevice() const {
    if (!environment_.selectedAudioDevice) return std::nullopt;
    const auto saved = environment_.selectedAudioDevice->wrappedValue();
    if (!saved) return std::nullopt;
    auto device = sourceNamed(saved->uniqueID);
    if (!device || isVirtualDevice(*device)) return std::nullopt;
    return device;
}

// Each call posts its own delayed task, so several list changes within a second can queue several.
// The later ones do no harm: switching to the device already in use changes nothing.
void AudioServerRouter::switchToSavedDevice(const CaptureDevice& device) {
    environment_.mainQueue->postAfter(savedDeviceDelay, safety_.wrap([this, device] {
        // Unless the user picked another meanwhile, or it went again.
        const auto saved = savedDevice();
        // Uses the device as looked up now, not the copy captured a second ago.
        if (saved && saved->uniqueID == device.uniqueID) inputCaptureSession_->switchAudioDevice(*saved);
    }));
}

// Keeps a microphone that is still listed, otherwise lets it go and picks another: saved, system
// default, built-in, then first. The saved device is looked up in the registry, not in `listed`.
void AudioServerRouter::audioInputsChanged(const std::vector<CaptureDevice>& listed) {
    const auto inputs = excludingSorvenHAL(listed, environment_.halName, environment_.halPrefix);
    const auto saved = savedDevice();
    if (const auto current = inputCaptureSession_->selectedAudioDevice()) {
        // Devices are matched by `uniqueID`, so a changed display name does not count as a
        // removal.
        const bool stillThere = std::any_of(inputs.begin(), inputs.end(),
                                            [&](const CaptureDevice& d) { return d.uniqueID == current->uniqueID; });
        if (stillThere) {
            // A fallback gives way to the user's pick as soon as it is back.
            if (saved && saved->uniqueID != current->uniqueID) switchToSavedDevice(*saved);
            // The fallback keeps running during the delay, and a new system default alone does not
            // replace a microphone that is still there.
            return;
        }
        // Its stream went with it: kept as the selection, the device would
        // show as the microphone and be passed over when it comes back.
        inputCaptureSession_->removeAudioDevice();
    }
    // No fallback is chosen for the delay, so without a current microphone there is none until the
    // delayed switch.
    if (saved) {
        switchToSavedDevice(*saved);
        return;
    }
    if (const auto name = environment_.nodes->defaultSourceName()) {
        // With no other source, the system's default is the virtual device.
        if (const auto device = sourceNamed(*name); device && !isVirtualDevice(*device)) {
            inputCaptureSession_->switchAudioDevice(*device);
            return;
        }
    }
    // With no inputs the session stays without a device until the list changes again.
    if (inputs.empty()) return;
    // With a USB microphone listed before a built-in one, the built-in one is taken; with two USB
    // ones, the first.
    auto builtIn = std::find_if(inputs.begin(), inputs.end(), [](const CaptureDevice& d) { return d.isBuiltIn; });
    inputCaptureSession_->switchAudioDevice(builtIn != inputs.end() ? *builtIn : inputs.front());
}

}  // namespace sorven
