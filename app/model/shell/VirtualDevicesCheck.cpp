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

const char* const VirtualDevicesCheck::microphoneBackNotice = "The virtual microphone is available again.";

namespace {

// On the main loop only.
struct MicrophoneWatch {
    std::optional<bool> present;
    bool checked = false;  // the first check has spoken
    bool told = false;     // the user last heard that it is missing
    std::shared_ptr<CancelFlag> pending;
};

void tellIfBack(const VirtualDevicesCheck::Environment& environment, MicrophoneWatch& watch) {
    if (!watch.told || !watch.present.value_or(false)) return;
    watch.told = false;
    environment.notify(VirtualDevicesCheck::microphoneBackNotice);
}

void follow(const std::shared_ptr<const VirtualDevicesCheck::Environment>& environment,
            const std::shared_ptr<MicrophoneWatch>& watch, bool present) {
    if (watch->present == present) return;
    watch->present = present;
    if (watch->pending) watch->pending->cancel();
    watch->pending.reset();
    if (!watch->checked) return;  // the first check speaks first
    if (present) return tellIfBack(*environment, *watch);
    if (watch->told) return;
    // A host that restarts is back well within this.
    watch->pending = std::make_shared<CancelFlag>();
    environment->main->postAfter(
        environment->delay,
        [environment, watch] {
            watch->pending.reset();
            watch->told = true;
            environment->notify(*VirtualDevicesCheck::notice(true, false));
        },
        watch->pending);
}

}  // namespace

Cancellable VirtualDevicesCheck::start(std::shared_ptr<const Environment> environment) {
    SORVEN_CHECK(environment && environment->worker && environment->main && environment->cameraPresent &&
                 environment->microphonePresent && environment->notify);
    auto watch = std::make_shared<MicrophoneWatch>();
    environment->main->postAfter(environment->delay, [environment, watch] {
        environment->worker->post([environment, watch] {
            const auto cameraSocket =
                environment->cameraSocketTrouble ? environment->cameraSocketTrouble() : std::nullopt;
            const bool microphone = environment->microphonePresent();
            auto text = notice(environment->cameraPresent(), microphone, cameraSocket);
            runOnMain(
                environment->main,
                [environment, watch, microphone, text = std::move(text)] {
                    watch->checked = true;
                    watch->told = !microphone;
                    if (text) environment->notify(*text);
                    // It came while the probes ran.
                    tellIfBack(*environment, *watch);
                },
                MainHop::alwaysPost);
        });
    });
    return environment->microphonePresence.sink([environment, watch](const bool& present) {
        runOnMain(
            environment->main, [environment, watch, present] { follow(environment, watch, present); },
            MainHop::alwaysPost);
    });
}

}  // namespace sorven::shell
