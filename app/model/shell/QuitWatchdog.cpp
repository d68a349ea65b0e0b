/*
 * A thread sleeps in watch() until arm() sets a deadline or the destructor sets done_. All shared
 * state is under mutex_, and each change is followed by a notify.
 */
#include "app/model/shell/QuitWatchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sorven::shell {

QuitWatchdog::QuitWatchdog(std::chrono::milliseconds bound) : bound_(bound) {
    // Started in the body, when every field the thread reads is initialised.
    thread_ = std::thread([this] { watch(); });
}

QuitWatchdog::QuitWatchdog(std::chrono::milliseconds bound, int status) : QuitWatchdog(bound) { arm(status); }

void QuitWatchdog::arm(int status) {
    {
        MutexLock lock(mutex_);
        // Later calls must not push the deadline back or replace the status.
        if (armed_) return;
        armed_ = true;
        status_ = status;
        deadline_ = std::chrono::steady_clock::now() + bound_;
    }
    changed_.notifyOne();
}

void QuitWatchdog::watch() {
    int status = 0;
    {
        MutexLock lock(mutex_);
        while (!done_ && !armed_) changed_.wait(mutex_);
        // An early wake-up loops and waits for the same deadline; only a timeout breaks out. done_
        // is tested again afterwards, so a finish that coincides with the timeout wins.
        while (!done_)
            if (!changed_.waitUntil(mutex_, deadline_)) break;
        if (done_) return;
        status = status_;
    }
    // Nothing here may wait for the stuck part: no logging through the
    // log's queues or stdio's locks, no destructors, no exit handlers.
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "error Quitting took longer than %.1f s; ending with work unfinished\n",
                      std::chrono::duration<double>(bound_).count());
    if (length > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) {
        // Nobody to tell.
    }
    std::_Exit(status);
}

QuitWatchdog::~QuitWatchdog() {
    {
        MutexLock lock(mutex_);
        done_ = true;
    }
    changed_.notifyOne();
    thread_.join();
}

}  // namespace sorven::shell
