// The state of a whole recording, as the recording manager merges it from
// its recorders: the timeline manager, the audio router and the record
// control all follow it. Nothing (an empty optional) before the first
// recording.
#pragma once

namespace sorven {

enum class RecordingStatus { started, ended, failed };

}  // namespace sorven
