#include "plugins/common/host/PipeWireHostLoop.h"

#include <pipewire/pipewire.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/common/host/HostStartup.h"

namespace sorven::pluginhost {
namespace {

using Clock = std::chrono::steady_clock;

// What the loop's callbacks share with the rounds of `runPipeWireHost`.
struct HostLoop {
    pw_main_loop* loop = nullptr;
    // A signal asked the host to end.
    bool ending = false;
};

void endOnSignal(void* data, int) {
    auto& host = *static_cast<HostLoop*>(data);
    host.ending = true;
    pw_main_loop_quit(host.loop);
}

// One connection's watch: the daemon going away ends its round.
struct CoreWatch {
    pw_main_loop* loop = nullptr;
    bool lost = false;
    // The round trip that asks whether the daemon still answers.
    int asked = -1;
    spa_hook listener{};
};

void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
    auto& watch = *static_cast<CoreWatch*>(data);
    if (id != PW_ID_CORE || result != -EPIPE || watch.lost) return;
    emitEvent({{"event", "lost"}, {"what", std::string("lost PipeWire: ") + (message ? message : "")}});
    watch.lost = true;
    pw_main_loop_quit(watch.loop);
}

void coreDone(void* data, std::uint32_t id, int seq) {
    auto& watch = *static_cast<CoreWatch*>(data);
    if (id == PW_ID_CORE && seq == watch.asked) pw_main_loop_quit(watch.loop);
}

const pw_core_events& coreEvents() {
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &coreDone;
        e.error = &coreError;
        return e;
    }();
    return events;
}

// How long a daemon gets to answer whether it is still there.
constexpr std::chrono::seconds answerTime{5};

timespec asTimespec(std::chrono::milliseconds delay) {
    const auto ms = std::max<std::int64_t>(delay.count(), 1);
    return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
}

// Why no connection could be made, for the "waiting" event.
std::string whyNotConnected(int error) {
    // PipeWire's word for "no daemon's socket there".
    if (error == EHOSTDOWN) return "no PipeWire socket";
    return std::strerror(error);
}

}  // namespace

void holdStopSignalsForTheLoop() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int runPipeWireHost(const PipeWireServe& serve) {
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) {
        emitEvent({{"event", "error"}, {"what", "could not make the PipeWire loop"}});
        return 1;
    }
    pw_loop* events = pw_main_loop_get_loop(loop);
    HostLoop host{loop};
    pw_loop_add_signal(events, SIGINT, &endOnSignal, &host);
    pw_loop_add_signal(events, SIGTERM, &endOnSignal, &host);
    // One context for every connection: its configuration and its data
    // thread outlive the daemon.
    pw_context* context = pw_context_new(events, nullptr, 0);
    spa_source* retry = pw_loop_add_timer(
        events, [](void* data, std::uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); }, loop);
    if (!context || !retry) {
        emitEvent({{"event", "error"}, {"what", "could not make the PipeWire context"}});
        if (context) pw_context_destroy(context);
        pw_main_loop_destroy(loop);
        return 1;
    }

    // Waits `delay` on the loop, so that a signal still ends the host at once.
    const auto wait = [&](std::chrono::milliseconds delay) {
        timespec value = asTimespec(delay), never{0, 0};
        pw_loop_update_timer(events, retry, &value, &never, false);
        pw_main_loop_run(loop);
        pw_loop_update_timer(events, retry, &never, &never, false);
    };
    std::chrono::milliseconds delay = PipeWireRetry::firstRetry;
    const auto backOff = [&] { delay = std::min(delay * 2, std::chrono::milliseconds(PipeWireRetry::longestRetry)); };

    int status = 0;
    bool away = false, toldWaiting = false;
    while (!host.ending) {
        pw_core* core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            const int error = errno;
            if (!toldWaiting)
                emitEvent({{"event", "waiting"},
                           {"what", "could not connect to PipeWire (" + whyNotConnected(error) +
                                        "); connecting when it is there"}});
            toldWaiting = away = true;
            wait(delay);
            backOff();
            continue;
        }
        toldWaiting = false;
        emitEvent({{"event", "connected"}, {"again", away}});
        CoreWatch watch{loop};
        pw_core_add_listener(core, &watch.listener, &coreEvents(), &watch);
        const auto connectedAt = Clock::now();
        status = serve(*loop, *core);
        // A daemon that goes away while the nodes are being made fails them
        // before its loss is read: a round trip tells a lost connection
        // from a failure of the host's own.
        if (status != 0 && !watch.lost && !host.ending) {
            watch.asked = pw_core_sync(core, PW_ID_CORE, 0);
            if (watch.asked >= 0) {
                wait(answerTime);
            } else {
                emitEvent({{"event", "lost"}, {"what", "lost PipeWire: the connection cannot carry a message"}});
                watch.lost = true;
            }
        }
        spa_hook_remove(&watch.listener);
        pw_core_disconnect(core);
        // Ended by a signal, or it could not publish on a live connection.
        if (!watch.lost || host.ending) break;
        status = 0;
        away = true;
        if (Clock::now() - connectedAt >= PipeWireRetry::steady) delay = PipeWireRetry::firstRetry;
        wait(delay);
        backOff();
    }
    if (host.ending) status = 0;

    pw_loop_destroy_source(events, retry);
    pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return status;
}

}  // namespace sorven::pluginhost
