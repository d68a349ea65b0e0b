// Quitting ends the process within a stated bound, whatever a worker is
// stuck in. Made once the main loop has ended, it waits on a thread of its
// own while the process takes its windows and its engine apart; when that
// outlasts `bound`, it says so on standard error and ends the process at
// once with the quit's status. The sockets the next start needs are
// released before anything that can hang (main.cpp), and the process's end
// closes whatever else it held, so a start after it serves the virtual
// camera again.
//
// Made and destroyed on the main thread; destroying it in time disarms it.
#pragma once

#include <chrono>
#include <thread>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Mutex.h"

namespace sorven::shell {

class QuitWatchdog {
public:
    // Taking the windows and the engine apart takes a second or two; the
    // keychain alone may wait five.
    static constexpr std::chrono::seconds bound{20};

    QuitWatchdog(std::chrono::milliseconds bound, int status);
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

private:
    Mutex mutex_;
    ConditionVariable disarmed_;
    bool done_ SORVEN_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace sorven::shell
