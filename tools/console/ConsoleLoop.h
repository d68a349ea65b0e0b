// The main loop of a console tool: commands read from standard input, one
// per line, and SIGINT/SIGTERM both arrive on the process's main loop, which
// the main thread pumps until a command asks to quit or a signal comes. The
// end of standard input ends nothing, so a tool can run detached.
//
// Call `blockSignals` first thing in `main`, before any thread exists, so
// the signals reach the waiting thread only.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "kit/platform/MainLoop.h"
#include "kit/platform/Sanitizers.h"

#if SORVEN_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace sorven::tools {

class ConsoleLoop {
public:
    static void blockSignals() {
        sigset_t set = signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
    }

    // Runs `handle` on the calling thread for each command line; it returns
    // false to quit. Returns once quitting, with the status `quit` asked
    // for (0 after "quit" or a signal).
    static int run(const std::function<bool(const std::string&)>& handle) {
        auto& loop = MainLoop::shared();
        std::thread([&loop] {
            sigset_t set = signals();
            int received = 0;
            sigwait(&set, &received);
            loop.post([] { stopping() = true; });
        }).detach();
        std::thread([&loop, &handle] {
            std::string line;
            while (std::getline(std::cin, line))
                loop.post([&handle, line] {
                    if (!stopping() && !handle(line)) stopping() = true;
                });
        }).detach();
        while (!stopping()) loop.runUntil([] { return stopping().load(); }, std::chrono::hours(1));
        return status();
    }

    // Makes `run` return `code`; from any thread (a failure found on some
    // queue ends the tool through its main thread, which cleans up).
    static void quit(int code) {
        MainLoop::shared().post([code] {
            if (stopping().exchange(true)) return;
            status() = code;
        });
    }

    // Ends the process at once. The input thread may still be blocked
    // reading, so static destructors are not run under it; sanitizer builds
    // check first that nothing made so far was lost.
    [[noreturn]] static void exit(int code = 0) {
        std::fflush(stdout);
#if SORVEN_ADDRESS_SANITIZER
        __lsan_do_leak_check();
#endif
        std::_Exit(code);
    }

private:
    static std::atomic<bool>& stopping() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    static int& status() {
        static int code = 0;
        return code;
    }

    static sigset_t signals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        return set;
    }
};

}  // namespace sorven::tools
