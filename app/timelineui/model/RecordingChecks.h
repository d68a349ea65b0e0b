// What the record button does when pressed: stop the recording under way,
// refuse when no scene has a camera or screen to record (a recording would
// keep nothing: its clip would go again at the stop), start one, or first
// ask whether to record without sound (no microphone selected), with the
// dialog's exact texts. Also the refusals of an export.
//
// Pure values; the timeline band asks on the main loop.
#pragma once

#include <optional>
#include <string>

namespace sorven::timelineui {

struct RecordDecision {
    enum class Action { stop, start, confirm, refuse };
    Action action = Action::start;
    // For `confirm` and `refuse`: the dialog's title and message.
    std::string title;
    std::string message;
};

struct RecordInputs {
    bool isRecording = false;
    // A microphone is selected.
    bool hasInputDevice = false;
    // The device list holds at least one microphone.
    bool hasAudioInputs = false;
    // Some scene's base layer has a camera or a screen to record.
    bool hasRecordableSource = false;
};

RecordDecision decideRecord(const RecordInputs& inputs);

struct Refusal {
    std::string title;
    std::string message;
};

// An export of the whole project is refused for an empty project (first)
// and while recording.
std::optional<Refusal> timelineExportRefusal(bool projectIsEmpty, bool isRecording);

// Clip menu actions are refused while recording.
Refusal recordingInProgress();

}  // namespace sorven::timelineui
