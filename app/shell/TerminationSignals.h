// SIGTERM and SIGINT (a logout, `systemctl --user stop`, Ctrl+C in a
// terminal, the end of scripts/run) end the application the road its Quit
// takes: the recording finished, the project saved, the sockets freed,
// within the bound of the quit's watchdog. The handler only writes the
// signal's number into a pipe; a thread of this object's reads it, tells
// `heard` at once on that thread (the watchdog's bound counts from there,
// so a main loop that never gets to the quit cannot hold the process), and
// runs `quit` on the main loop, through runOnMain.
//
// A signal the process was started with ignored (a background job of a
// script, `nohup`) stays ignored. Signals that come once this object is
// gone are ignored: the quit they would ask for is under way.
//
// One per process. Made and destroyed on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "kit/platform/Executor.h"

namespace sorven::shell {

class TerminationSignals {
public:
    // `heard` runs on the signals' own thread as each signal arrives; then
    // `quit` runs on `main`, with the signal's number.
    TerminationSignals(Executor& main, std::function<void()> heard, std::function<void(int signal)> quit);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    struct Handler;
    void watch();

    Executor& main_;
    // Held by the main loop's tasks only while they run.
    std::shared_ptr<Handler> handler_;
    std::thread watcher_;
};

}  // namespace sorven::shell
