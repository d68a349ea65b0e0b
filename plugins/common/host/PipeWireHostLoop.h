// The PipeWire side of a plug-in host: a main loop that SIGINT and SIGTERM
// quit, and a connection to the daemon that outlives the daemon. PipeWire
// restarts (an upgrade, a crash, a user fixing their sound), and a host that
// ended with it would leave the virtual device missing wherever nothing
// starts the host again (scripts/run). So a lost connection is noticed, the
// host's nodes are taken down with it, and the host connects again with
// back-off (from `firstRetry`, doubling up to `longestRetry`) for as long as
// it runs, publishing its nodes anew on each new connection. A host started
// before PipeWire waits for it the same way. The signals end the host at
// once, while it waits too.
//
// Events, one JSON line each: "waiting" (no PipeWire to connect to, with
// why; once until a connection is made), "connected" (each connection;
// `again` after a loss or a wait), "lost" (the daemon went away).
//
// Runs on the host's main thread, between pw_init and pw_deinit.
#pragma once

#include <chrono>
#include <functional>

struct pw_main_loop;
struct pw_core;

namespace sorven::pluginhost {

// Publishes the host's nodes on `core`, runs `loop` until it is quit and
// takes every node, timer and listener it made down again, so that it can
// run again on the next core; returns 0, or 1 after an "error" event when
// it could not publish.
using PipeWireServe = std::function<int(pw_main_loop& loop, pw_core& core)>;

struct PipeWireRetry {
    static constexpr std::chrono::milliseconds firstRetry{100};
    static constexpr std::chrono::milliseconds longestRetry{2000};
    // A connection that lasted this long starts the back-off afresh; one
    // lost sooner (a daemon that drops the host at once) waits longer each
    // time.
    static constexpr std::chrono::seconds steady{10};
};

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it
// starts from then on, such as the plug-in's: the loop reads them (from a
// signalfd) and ends the host cleanly, where a thread that took them would
// let them kill the process, the plug-in's stream still running. Called on
// the main thread before the plug-in is loaded.
void holdStopSignalsForTheLoop();

// Runs `serve` on each connection until SIGINT or SIGTERM, and returns the
// process's exit status: 0 after a signal, 1 when the loop cannot be made or
// `serve` failed while its connection lived.
int runPipeWireHost(const PipeWireServe& serve);

}  // namespace sorven::pluginhost
