// Runs the process's main loop inside Qt's event loop: every task queued on
// `MainLoop` wakes the GUI thread, which runs what is pending. Wake-ups that
// arrive while one is already on its way are folded into it, so a burst of
// posts from the engine costs one Qt event.
//
// Install once, on the GUI thread, after the QApplication exists; `main`
// outlives the QApplication.
#pragma once

namespace sorven {
class MainLoop;
}

namespace sorven::shell {

class QtMainLoopPump {
public:
    static void install(MainLoop& main);
};

}  // namespace sorven::shell
