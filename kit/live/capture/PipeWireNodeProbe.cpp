/*
 * Answers whether a named node exists by opening a short-lived PipeWire connection and waiting for
 * one registry round trip. Callbacks on the loop's thread write into a Probe on the caller's stack
 * and wake the caller. Since the listeners point into that stack frame, they are removed and the
 * loop is stopped before the function returns.
 */
#include "kit/live/capture/PipeWireNodeProbe.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstring>

#include "kit/live/capture/PipeWireAudioNodes.h"

namespace sorven {

namespace {

// Shared by the calling thread and the loop's callbacks. syncSeq can be a plain int because it is
// written with the loop locked, and callbacks run under that same lock.
struct Probe {
    std::string wanted;
    pw_thread_loop* loop = nullptr;
    int syncSeq = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> broken{false};
    std::atomic<bool> found{false};
};

}  // namespace

std::optional<bool> pipeWireHasNode(const std::string& nodeName, std::chrono::milliseconds timeout) {
    initializePipeWire();
    Probe probe;
    probe.wanted = nodeName;
    probe.loop = pw_thread_loop_new("sorven-node-probe", nullptr);
    if (!probe.loop) return std::nullopt;
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(probe.loop), nullptr, 0);
    if (!context || pw_thread_loop_start(probe.loop) < 0) {
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(probe.loop);
        return std::nullopt;
    }

    pw_core_events coreEvents{};
    coreEvents.version = PW_VERSION_CORE_EVENTS;
    coreEvents.done = [](void* data, std::uint32_t id, int seq) {
        auto* p = static_cast<Probe*>(data);
        if (id != PW_ID_CORE || seq != p->syncSeq) return;
        p->done = true;
        pw_thread_loop_signal(p->loop, false);
    };
    coreEvents.error = [](void* data, std::uint32_t id, int, int res, const char*) {
        auto* p = static_cast<Probe*>(data);
        if (id != PW_ID_CORE || res != -EPIPE) return;
        p->broken = true;
        pw_thread_loop_signal(p->loop, false);
    };
    pw_registry_events registryEvents{};
    registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    registryEvents.global = [](void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                               const spa_dict* props) {
        auto* p = static_cast<Probe*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (name && p->wanted == name) p->found = true;
    };

    std::optional<bool> answer;
    spa_hook coreListener{}, registryListener{};
    // Held until the core is gone, and released only inside the timed wait, so no callback can
    // compare against syncSeq before it is stored.
    pw_thread_loop_lock(probe.loop);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    pw_registry* registry = nullptr;
    if (core) {
        pw_core_add_listener(core, &coreListener, &coreEvents, &probe);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents, &probe);
        // The registry announces every global before it answers the sync.
        probe.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!probe.done && !probe.broken && std::chrono::steady_clock::now() < deadline) {
            // The wait takes whole seconds, so the remainder is rounded up: 300 ms becomes 1299 ms
            // and is cut to 1 s. Without the added 999 ms it would be cut to 0.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                deadline - std::chrono::steady_clock::now() + std::chrono::milliseconds(999));
            if (pw_thread_loop_timed_wait(probe.loop, static_cast<int>(left.count())) != 0) break;
        }
        // A false is given only once the sync has been answered, when the listing is complete.
        // After a timeout or a lost core the answer stays empty, even if the node had been seen.
        if (probe.done) answer = probe.found.load();
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
    }
    pw_thread_loop_unlock(probe.loop);
    // Stopping joins the loop's thread, which needs the lock to finish, so the lock must be
    // released first. The context goes after that, when no thread uses it.
    pw_thread_loop_stop(probe.loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(probe.loop);
    return answer;
}

}  // namespace sorven
