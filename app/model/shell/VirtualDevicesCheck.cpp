#include "app/model/shell/VirtualDevicesCheck.h"

#include "app/model/shared/RunOnMain.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

std::optional<std::string> VirtualDevicesCheck::notice(bool cameraPresent, bool microphonePresent) {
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
            auto text = notice(environment->cameraPresent(), environment->microphonePresent());
            if (!text) return;
            runOnMain(
                environment->main, [environment, text = std::move(*text)] { environment->notify(text); },
                MainHop::alwaysPost);
        });
    });
}

}  // namespace sorven::shell
