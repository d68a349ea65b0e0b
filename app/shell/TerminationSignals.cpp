#include "app/shell/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "app/model/shared/RunOnMain.h"
#include "kit/core/Log.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

namespace {

// The pipe's write end, for the handler; never closed, so a signal that
// comes at any time finds it.
std::atomic<int> signalPipe{-1};

// Async-signal-safe: one write, errno kept.
void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

// The number the watcher stops at; no signal has it.
constexpr unsigned char stopByte = 0;

const char* nameOf(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

struct TerminationSignals::Handler {
    std::function<void()> heard;
    std::function<void(int)> quit;
    int readEnd = -1;
};

TerminationSignals::TerminationSignals(Executor& main, std::function<void()> heard,
                                       std::function<void(int signal)> quit)
    : main_(main), handler_(std::make_shared<Handler>()) {
    handler_->heard = std::move(heard);
    handler_->quit = std::move(quit);
    int ends[2];
    SORVEN_CHECK(signalPipe.load() < 0 && ::pipe2(ends, O_CLOEXEC) == 0);
    // A full pipe drops the signal rather than blocking its handler: a
    // quit is asked for already.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    handler_->readEnd = ends[0];
    signalPipe = ends[1];
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction old {};
        ::sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    watcher_ = std::thread([this] { watch(); });
}

TerminationSignals::~TerminationSignals() {
    const unsigned char stop = stopByte;
    (void)!::write(signalPipe.load(), &stop, 1);
    watcher_.join();
    // Both ends stay open: a signal's write into a pipe without a reader
    // would raise SIGPIPE.
}

void TerminationSignals::watch() {
    for (;;) {
        unsigned char byte = stopByte;
        const ssize_t got = ::read(handler_->readEnd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || byte == stopByte) return;
        const int signal = byte;
        Log::warning(std::string("Quitting on ") + nameOf(signal));
        if (handler_->heard) handler_->heard();
        runOnMain(&main_, std::weak_ptr<Handler>(handler_), [signal](Handler& handler) { handler.quit(signal); });
    }
}

}  // namespace sorven::shell
