#include "app/model/shell/VirtualDevicesCheck.h"

#include <filesystem>

#include "app/model/shared/RunOnMain.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

namespace {

std::string cameraSocketNotice(const VirtualDevicesCheck::CameraSocketTrouble& trouble) {
    std::string why;
    if (trouble.error == std::errc::file_exists)
        why = "something else is at its socket's path " + trouble.path;
    else if (trouble.error == TransportError::socketDirectoryNotPrivate)
        why = "the folder of its socket " + std::filesystem::path(trouble.path).parent_path().string() +
              " must be yours alone (mode 0700)";
    else if (trouble.error == TransportError::socketInUse)
        why = "another Sorven serves it at " + trouble.path;
    else if (trouble.error == TransportError::socketHeldByOther)
        why = "another program, not Sorven, listens at its socket's path " + trouble.path;
    else
        why = "its socket " + trouble.path + " could not be opened: " + trouble.error.message();
    return "The virtual camera is off: " + why + ".";
}

}  // namespace

std::optional<std::string> VirtualDevicesCheck::notice(bool cameraPresent, bool microphonePresent,
                                                       const std::optional<CameraSocketTrouble>& cameraSocket) {
    // The host may run, but it gets no picture from here.
    if (cameraSocket) {
        auto text = cameraSocketNotice(*cameraSocket);
        if (auto microphone = notice(true, microphonePresent)) text += "\n" + *microphone;
        return text;
    }
    // One line: the notice sits in the canvas's corner above its controls.
    if (cameraPresent && microphonePresent) return std::nullopt;
    if (!cameraPresent && !microphonePresent)
        return "The virtual camera and microphone are not available: are sorven-camera-host and sorven-audio-host "
               "running?";
    if (!cameraPresent) return "The virtual camera is not available: is sorven-camera-host running?";
    return "The virtual microphone is not available: is sorven-audio-host running?";
}

std::optional<std::string> VirtualDevicesCheck::backNotice(bool cameraBack, bool microphoneBack) {
    if (cameraBack && microphoneBack) return "The virtual camera and microphone are available again.";
    if (cameraBack) return "The virtual camera is available again.";
    if (microphoneBack) return "The virtual microphone is available again.";
    return std::nullopt;
}

namespace {

enum Device { camera, microphone };

// One device as the user last heard of it. On the main loop only.
struct DeviceWatch {
    std::optional<bool> present;
    bool followed = true;
    bool told = false;  // the user last heard that it is missing
    // Names it missing once it has stayed away for the delay.
    std::shared_ptr<CancelFlag> pendingMissing;

    bool missingUntold() const { return followed && !told && present == false; }
    bool back() const { return followed && told && present.value_or(false); }
    bool stillAway() const { return followed && told && !present.value_or(false); }
};

// On the main loop only.
struct Watch {
    bool checked = false;  // the first check has spoken
    DeviceWatch devices[2];
    // Tells a device back that waited for the other one.
    std::shared_ptr<CancelFlag> pendingBack;
};

using SharedEnvironment = std::shared_ptr<const VirtualDevicesCheck::Environment>;

void cancel(std::shared_ptr<CancelFlag>& flag) {
    if (flag) flag->cancel();
    flag.reset();
}

// Every device that stayed away and the user has not heard of, in one notice.
void tellMissing(const SharedEnvironment& environment, Watch& watch) {
    auto& [cameraWatch, microphoneWatch] = watch.devices;
    const bool cameraMissing = cameraWatch.missingUntold(), microphoneMissing = microphoneWatch.missingUntold();
    for (auto& device : watch.devices) {
        if (!device.missingUntold()) continue;
        device.told = true;
        cancel(device.pendingMissing);
    }
    if (auto text = VirtualDevicesCheck::notice(!cameraMissing, !microphoneMissing)) environment->notify(*text);
}

// Every device that is back after the user heard it was missing.
void tellBack(const SharedEnvironment& environment, Watch& watch) {
    auto& [cameraWatch, microphoneWatch] = watch.devices;
    const auto text = VirtualDevicesCheck::backNotice(cameraWatch.back(), microphoneWatch.back());
    if (!text) return;
    for (auto& device : watch.devices)
        if (device.back()) device.told = false;
    cancel(watch.pendingBack);
    environment->notify(*text);
}

// A device came back: told at once, unless the other one, which the user
// also heard was missing, is still away; then it waits for that one (a
// PipeWire that restarts brings both back, one host a little after the
// other) for the delay at most.
void cameBack(const SharedEnvironment& environment, const std::shared_ptr<Watch>& watch, Device device) {
    if (!watch->devices[device].back()) return;
    if (!watch->devices[device == camera ? microphone : camera].stillAway()) return tellBack(environment, *watch);
    if (watch->pendingBack) return;
    watch->pendingBack = std::make_shared<CancelFlag>();
    environment->main->postAfter(
        environment->delay,
        [environment, watch] {
            watch->pendingBack.reset();
            tellBack(environment, *watch);
        },
        watch->pendingBack);
}

// A device went: named once it has stayed away for the delay (a host that
// restarts is back well within it).
void wentAway(const SharedEnvironment& environment, const std::shared_ptr<Watch>& watch, Device device) {
    auto& deviceWatch = watch->devices[device];
    if (!deviceWatch.missingUntold() || deviceWatch.pendingMissing) return;
    deviceWatch.pendingMissing = std::make_shared<CancelFlag>();
    environment->main->postAfter(
        environment->delay,
        [environment, watch, device] {
            watch->devices[device].pendingMissing.reset();
            tellMissing(environment, *watch);
        },
        deviceWatch.pendingMissing);
}

void follow(const SharedEnvironment& environment, const std::shared_ptr<Watch>& watch, Device device, bool present) {
    auto& deviceWatch = watch->devices[device];
    if (deviceWatch.present == present) return;
    deviceWatch.present = present;
    cancel(deviceWatch.pendingMissing);
    if (!watch->checked) return;  // the first check speaks first
    if (present)
        cameBack(environment, watch, device);
    else
        wentAway(environment, watch, device);
}

// The first check has spoken: from here on each device is followed from
// what it said.
void checked(const SharedEnvironment& environment, const std::shared_ptr<Watch>& watch, bool cameraPresent,
             bool microphonePresent, bool cameraFollowed) {
    watch->checked = true;
    auto& [cameraWatch, microphoneWatch] = watch->devices;
    cameraWatch.followed = cameraFollowed;
    cameraWatch.told = cameraFollowed && !cameraPresent;
    microphoneWatch.told = !microphonePresent;
    // What changed while the probes ran.
    for (const Device device : {camera, microphone}) {
        cameBack(environment, watch, device);
        wentAway(environment, watch, device);
    }
}

}  // namespace

Cancellable VirtualDevicesCheck::start(std::shared_ptr<const Environment> environment) {
    SORVEN_CHECK(environment && environment->worker && environment->main && environment->cameraPresent &&
                 environment->microphonePresent && environment->notify);
    auto watch = std::make_shared<Watch>();
    environment->main->postAfter(environment->delay, [environment, watch] {
        environment->worker->post([environment, watch] {
            const auto cameraSocket =
                environment->cameraSocketTrouble ? environment->cameraSocketTrouble() : std::nullopt;
            const bool camera = environment->cameraPresent(), microphone = environment->microphonePresent();
            auto text = notice(camera, microphone, cameraSocket);
            runOnMain(
                environment->main,
                [environment, watch, camera, microphone, followCamera = !cameraSocket, text = std::move(text)] {
                    if (text) environment->notify(*text);
                    checked(environment, watch, camera, microphone, followCamera);
                },
                MainHop::alwaysPost);
        });
    });
    const auto following = [&environment, &watch](const AnyPublisher<bool>& presence, Device device) {
        return presence.sink([environment, watch, device](const bool& present) {
            runOnMain(
                environment->main,
                [environment, watch, device, present] { follow(environment, watch, device, present); },
                MainHop::alwaysPost);
        });
    };
    auto cameraFollowing = std::make_shared<Cancellable>(following(environment->cameraPresence, camera));
    auto microphoneFollowing = std::make_shared<Cancellable>(following(environment->microphonePresence, microphone));
    return Cancellable([cameraFollowing, microphoneFollowing] {
        cameraFollowing->cancel();
        microphoneFollowing->cancel();
    });
}

}  // namespace sorven::shell
