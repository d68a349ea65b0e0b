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
    // The audio path looks for its device once, when it starts.
    return "The virtual microphone is not available: was sorven-audio-host running when Sorven started?";
}

void VirtualDevicesCheck::start(std::shared_ptr<const Environment> environment) {
    SORVEN_CHECK(environment && environment->worker && environment->main && environment->cameraPresent &&
                 environment->microphonePresent && environment->notify);
    environment->main->postAfter(environment->delay, [environment] {
        environment->worker->post([environment] {
            const auto cameraSocket =
                environment->cameraSocketTrouble ? environment->cameraSocketTrouble() : std::nullopt;
            auto text = notice(environment->cameraPresent(), environment->microphonePresent(), cameraSocket);
            if (!text) return;
            runOnMain(
                environment->main, [environment, text = std::move(*text)] { environment->notify(text); },
                MainHop::alwaysPost);
        });
    });
}

}  // namespace sorven::shell
