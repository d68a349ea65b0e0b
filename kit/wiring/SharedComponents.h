// Links the process's shared components to one another at start-up: the
// timeline manager follows the recording manager; the audio router learns
// from the recording manager whether a recording runs and sends its sound to
// the broadcaster; the capture sessions take their scenes from the timeline
// manager's project, and a project's camera fallback starts the sessions its
// scenes use.
//
// Called once, on the main loop, before the first use of any of those
// shared components (after the broadcaster's own options are set). It makes
// the recording manager and the broadcaster; the timeline manager is still
// made on its first use.
#pragma once

namespace sorven {

struct SharedComponents {
    static void configure();
};

}  // namespace sorven
