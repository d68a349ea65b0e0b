// Quitting ends the process within a stated bound, whatever a worker is
// stuck in and whatever is left open on the screen. It is made before the
// main loop runs and armed the moment a quit is asked for (a signal's
// arrival, or the quit event let through), from whichever thread hears of
// it first; from then it waits on a thread of its own while the process
// finishes a recording, saves the project and takes its windows and its
// engine apart. When that outlasts `bound` (or the quit never even reaches
// the main loop's end), it says so on standard error and ends the process
// at once with the quit's status. The sockets the next start needs are
// released before anything that can hang (main.cpp), and the process's end
// closes whatever else it held, so a start after it serves the virtual
// camera again.
//
// Made and destroyed on the main thread; arm() from any thread; destroying
// it disarms it.
#pragma once

#include <chrono>
#include <thread>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Mutex.h"

namespace sorven::shell {

class QuitWatchdog {
public:
    // Finishing a recording, saving the project and taking the windows and
    // the engine apart take a second or two; the keychain alone may wait five.
    static constexpr std::chrono::seconds bound{20};

    // Idle until armed.
    explicit QuitWatchdog(std::chrono::milliseconds bound);
    // Armed at once.
    QuitWatchdog(std::chrono::milliseconds bound, int status);
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

    // The quit is asked for: the bound counts from the first call, which
    // also fixes the status the process ends with should the bound pass.
    void arm(int status);

private:
    void watch();

    const std::chrono::milliseconds bound_;
    Mutex mutex_;
    ConditionVariable changed_;
    bool armed_ SORVEN_GUARDED_BY(mutex_) = false;
    int status_ SORVEN_GUARDED_BY(mutex_) = 0;
    std::chrono::steady_clock::time_point deadline_ SORVEN_GUARDED_BY(mutex_);
    bool done_ SORVEN_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace sorven::shell
