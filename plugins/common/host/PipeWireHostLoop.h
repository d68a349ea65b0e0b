// The PipeWire side of a plug-in host: a main loop that SIGINT and SIGTERM
// quit, a context connected to the daemon, and a watch on that connection.
// Losing the daemon ends the host with a failure, so its unit restarts it
// with PipeWire instead of leaving a host without nodes behind. Runs on the
// host's main thread, between pw_init and pw_deinit.
#pragma once

#include <functional>

struct pw_main_loop;
struct pw_core;

namespace sorven::pluginhost {

// Publishes the host's nodes on `core`, runs `loop` and tears the nodes down
// again; returns the process's exit status.
using PipeWireServe = std::function<int(pw_main_loop& loop, pw_core& core)>;

// Runs `serve` on a connected core and returns its status; 1, after an
// "error" event, when the loop or the connection cannot be made or the
// daemon went away while serving.
int runPipeWireHost(const PipeWireServe& serve);

}  // namespace sorven::pluginhost
