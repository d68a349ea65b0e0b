#include "plugins/common/host/PipeWireHostLoop.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "plugins/common/host/HostStartup.h"

namespace sorven::pluginhost {
namespace {

void quit(void* data, int) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); }

struct CoreWatch {
    pw_main_loop* loop = nullptr;
    bool lost = false;
    spa_hook listener{};
};

void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
    auto& watch = *static_cast<CoreWatch*>(data);
    if (id != PW_ID_CORE || result != -EPIPE) return;
    emitEvent({{"event", "error"}, {"what", std::string("lost PipeWire: ") + (message ? message : "")}});
    watch.lost = true;
    pw_main_loop_quit(watch.loop);
}

}  // namespace

int runPipeWireHost(const PipeWireServe& serve) {
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) {
        emitEvent({{"event", "error"}, {"what", "could not make the PipeWire loop"}});
        return 1;
    }
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGINT, &quit, loop);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGTERM, &quit, loop);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    int status = 0;
    if (!core) {
        emitEvent({{"event", "error"}, {"what", "could not connect to PipeWire"}});
        status = 1;
    } else {
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &coreError;
            return events;
        }();
        CoreWatch watch{loop};
        pw_core_add_listener(core, &watch.listener, &coreEvents, &watch);
        status = serve(*loop, *core);
        if (watch.lost) status = 1;
        spa_hook_remove(&watch.listener);
        pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return status;
}

}  // namespace sorven::pluginhost
