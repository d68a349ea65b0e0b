/*
 * Turns the state of the recorder and its inputs into a decision or a refusal with its dialog
 * texts, as plain values without side effects.
 */
#include "app/timelineui/model/RecordingChecks.h"

namespace sorven::timelineui {

RecordDecision decideRecord(const RecordInputs& inputs) {
    RecordDecision decision;
    // Tested first, so a recording can be stopped even when its source or microphone has gone
    // since.
    if (inputs.isRecording) {
        decision.action = RecordDecision::Action::stop;
        return decision;
    }
    if (!inputs.hasRecordableSource) {
        decision.action = RecordDecision::Action::refuse;
        decision.title = "Nothing to record";
        decision.message =
            "None of your scenes shows a camera or a shared screen, so a recording would keep nothing. Choose a "
            "camera or a screen for a scene, then record.";
        return decision;
    }
    // The action is still its default here, start, and no texts are set.
    if (inputs.hasInputDevice) return decision;
    decision.action = RecordDecision::Action::confirm;
    decision.title = "No audio selected \U0001F507";
    // With microphones listed but none chosen the message begins "Select"; with an empty list,
    // "Connect".
    decision.message =
        std::string(inputs.hasAudioInputs ? "Select" : "Connect") + " a microphone source to record audio.";
    return decision;
}

std::optional<Refusal> timelineExportRefusal(bool projectIsEmpty, bool isRecording) {
    // An empty project that is recording gets this answer, not the next one.
    if (projectIsEmpty) return Refusal{"No recordings yet", "Please record something first"};
    if (isRecording) return Refusal{"Cannot export while recording", "Finish your recording first before exporting"};
    return std::nullopt;
}

Refusal recordingInProgress() { return {"Recording in progress", "Finish your recording first"}; }

}  // namespace sorven::timelineui
