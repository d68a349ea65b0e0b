// What the record button does when pressed: stop the recording under way,
// start one, or first ask whether to record without sound (no microphone
// selected, or no scene whose camera or screen recording carries the
// sound), with the dialog's exact texts. Also the refusals of an export.
//
// Pure values; the timeline band asks on the main loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/scenes/Scene.h"

namespace sorven::timelineui {

struct RecordDecision {
    enum class Action { stop, start, confirm };
    Action action = Action::start;
    // For `confirm`: the dialog's title and message.
    std::string title;
    std::string message;
};

struct RecordInputs {
    bool isRecording = false;
    // A microphone is selected.
    bool hasInputDevice = false;
    // The device list holds at least one microphone.
    bool hasAudioInputs = false;
    std::vector<std::shared_ptr<Scene>> scenes;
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
