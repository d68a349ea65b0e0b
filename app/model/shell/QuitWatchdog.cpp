#include "app/model/shell/QuitWatchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sorven::shell {

QuitWatchdog::QuitWatchdog(std::chrono::milliseconds bound, int status) {
    thread_ = std::thread([this, bound, status] {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        {
            MutexLock lock(mutex_);
            while (!done_)
                if (!disarmed_.waitUntil(mutex_, deadline)) break;
            if (done_) return;
        }
        // Nothing here may wait for the stuck part: no logging through the
        // log's queues or stdio's locks, no destructors, no exit handlers.
        char line[128];
        const int length =
            std::snprintf(line, sizeof line, "error Quitting took longer than %.1f s; ending with work unfinished\n",
                          std::chrono::duration<double>(bound).count());
        if (length > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) {
            // Nobody to tell.
        }
        std::_Exit(status);
    });
}

QuitWatchdog::~QuitWatchdog() {
    {
        MutexLock lock(mutex_);
        done_ = true;
    }
    disarmed_.notifyOne();
    thread_.join();
}

}  // namespace sorven::shell
