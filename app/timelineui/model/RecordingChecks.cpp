#include "app/timelineui/model/RecordingChecks.h"

#include <algorithm>

namespace sorven::timelineui {

RecordDecision decideRecord(const RecordInputs& inputs) {
    RecordDecision decision;
    if (inputs.isRecording) {
        decision.action = RecordDecision::Action::stop;
        return decision;
    }
    if (inputs.hasInputDevice) {
        const bool anyBase =
            std::any_of(inputs.scenes.begin(), inputs.scenes.end(),
                        [](const std::shared_ptr<Scene>& scene) { return scene && scene->baseLayer(); });
        if (anyBase) return decision;
        decision.action = RecordDecision::Action::confirm;
        decision.title = "No audio will be recorded \U0001F507";
        decision.message =
            "You don\u2019t have any scenes with a camera or screen share. Unfortunately, we can\u2019t record audio "
            "for your current scenes.";
        return decision;
    }
    decision.action = RecordDecision::Action::confirm;
    decision.title = "No audio selected \U0001F507";
    decision.message =
        std::string(inputs.hasAudioInputs ? "Select" : "Connect") + " a microphone source to record audio.";
    return decision;
}

std::optional<Refusal> timelineExportRefusal(bool projectIsEmpty, bool isRecording) {
    if (projectIsEmpty) return Refusal{"No recordings yet", "Please record something first"};
    if (isRecording) return Refusal{"Cannot export while recording", "Finish your recording first before exporting"};
    return std::nullopt;
}

Refusal recordingInProgress() { return {"Recording in progress", "Finish your recording first"}; }

}  // namespace sorven::timelineui
