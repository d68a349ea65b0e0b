/*
 * Mirrors the audio nodes, video sources and default microphone of the PipeWire daemon into lists
 * that can be read from other threads. A loop thread receives the registry's events and edits the
 * lists under `nodesMutex_`; readers get copies. Each new core starts with `connected`, which
 * reads everything afresh and announces it once when the sync answer arrives; `lost` empties the
 * lists again. The number sent through `changes_` is always 1 and carries no detail, so
 * subscribers read the lists anew.
 */
#include "kit/live/capture/PipeWireAudioNodes.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "kit/core/Log.h"
#include "kit/live/capture/PipeWireCoreConnection.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

constexpr int connectTimeoutSeconds = 2;
constexpr const char* defaultSourceKey = "default.audio.source";

// A missing dictionary or key becomes an empty text, so callers can compare without null checks,
// but cannot tell a missing value from an empty one.
std::string property(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

// ALSA names a card's nodes after its bus ("alsa_input.pci-…"); a device
// property says the same where the node carries it.
bool builtIn(const spa_dict* props, const std::string& name) {
    // The bus property decides alone when present: with "usb" the answer is false, whatever the
    // node's name.
    const auto bus = property(props, "device.bus");
    if (!bus.empty()) return bus == "pci";
    return name.starts_with("alsa_input.pci-") || name.starts_with("alsa_output.pci-");
}

class PipeWireAudioNodesImpl final : public PipeWireAudioNodes {
public:
    PipeWireAudioNodesImpl() {
        initializePipeWire();
        loop_ = pw_thread_loop_new("sorven-devices", nullptr);
        // An early return leaves an object that lists nothing; the destructor copes with the
        // members that are still null.
        if (!loop_) return;
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) return;
        connection_ = std::make_unique<PipeWireCoreConnection>(
            pw_thread_loop_get_loop(loop_), context_, "device list", [this] { lost(); },
            [this](pw_core* core) { connected(core); });
        if (pw_thread_loop_start(loop_) < 0) return;
        // The lock is held from `connect` to the end of the wait. The timed wait gives it up while
        // sleeping, which lets the loop thread handle the events and signal. `synced_` is tested
        // again after each wake-up, since a signal alone does not prove that the list is complete.
        // On a timeout construction still succeeds, and events that arrive later fill the lists.
        pw_thread_loop_lock(loop_);
        // Wait for the first full list, so the first caller sees it.
        if (connection_->connect())
            while (!synced_)
                if (pw_thread_loop_timed_wait(loop_, connectTimeoutSeconds) != 0) break;
        pw_thread_loop_unlock(loop_);
    }

    ~PipeWireAudioNodesImpl() override {
        // Stopped without holding the loop's lock, which the loop thread may need in order to
        // finish. After this no callback runs, so the rest can be taken down from this thread:
        // proxies first, then the connection, the context they came from, and the loop last.
        if (loop_) pw_thread_loop_stop(loop_);
        releaseProxies();
        connection_.reset();
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    std::vector<PipeWireAudioNode> nodes() override {
        MutexLock lock(nodesMutex_);
        return nodes_;
    }

    std::optional<std::string> defaultSourceName() override {
        MutexLock lock(nodesMutex_);
        return defaultSource_;
    }

    bool hasVideoSource(const std::string& name) override {
        MutexLock lock(nodesMutex_);
        return std::any_of(videoSources_.begin(), videoSources_.end(),
                           [&name](const auto& source) { return source.second == name; });
    }

    AnyPublisher<int> changes() override { return changes_.eraseToAnyPublisher(); }

private:
    // On the loop's thread: a new core. The list is read afresh; it is
    // announced once whole.
    void connected(pw_core* core) {
        // While this is false, added nodes are stored without a notice each; the `done` event
        // sends a single one for them all.
        synced_ = false;
        pw_core_add_listener(core, &coreListener_, &coreEvents(), this);
        registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents(), this);
        // The daemon answers requests in order, so the reply to this sync comes after the nodes
        // that already existed have been reported.
        syncSeq_ = pw_core_sync(core, PW_ID_CORE, 0);
    }

    // On the loop's thread: the daemon went away. Until it is back there
    // are no devices.
    void lost() {
        // Proxies belong to the core that is gone and cannot serve the next one, for which
        // `connected` makes new ones.
        releaseProxies();
        {
            MutexLock lock(nodesMutex_);
            nodes_.clear();
            videoSources_.clear();
            defaultSource_.reset();
        }
        changes_.send(1);
    }

    void releaseProxies() {
        synced_ = false;
        releaseMetadata();
        // `registry_` also tells whether the two listeners are attached, as `connected` adds them
        // together with it. Setting it to null makes a second call harmless, as when the
        // destructor follows `lost`.
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            registry_ = nullptr;
            spa_hook_remove(&coreListener_);
        }
    }

    void releaseMetadata() {
        if (!metadata_) return;
        spa_hook_remove(&metadataListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata_));
        metadata_ = nullptr;
        // The default was learnt from this metadata object and must not outlive it.
        MutexLock lock(nodesMutex_);
        defaultSource_.reset();
    }

    static const pw_core_events& coreEvents() {
        // PipeWire keeps a pointer to the table rather than a copy, so it needs static storage.
        // The callbacks are plain C functions without captures; `data` brings the object back.
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t id, int seq) {
                auto* self = static_cast<PipeWireAudioNodesImpl*>(data);
                // Comparing the sequence number makes sure that this answers the latest sync, not
                // some other request.
                if (id == PW_ID_CORE && seq == self->syncSeq_) {
                    self->synced_ = true;
                    pw_thread_loop_signal(self->loop_, false);
                    self->changes_.send(1);
                }
            };
            return e;
        }();
        return events;
    }

    static const pw_registry_events& registryEvents() {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                          const spa_dict* props) {
                auto* self = static_cast<PipeWireAudioNodesImpl*>(data);
                if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
                    // Several metadata objects can exist; only the one named "default" is
                    // followed.
                    if (property(props, "metadata.name") == "default") self->watchDefaults(id);
                    return;
                }
                if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
                auto mediaClass = property(props, PW_KEY_MEDIA_CLASS);
                auto name = property(props, PW_KEY_NODE_NAME);
                if (mediaClass == "Video/Source") {
                    {
                        MutexLock lock(self->nodesMutex_);
                        self->videoSources_.emplace_back(id, std::move(name));
                    }
                    if (self->synced_) self->changes_.send(1);
                    return;
                }
                // The prefix lets in sinks as well as sources, so users of `nodes` have to look at
                // the media class. Application streams, such as "Stream/Input/Audio", do not
                // match.
                if (!mediaClass.starts_with("Audio/")) return;
                // `name` is copied, not moved, because `builtIn` still reads it as the last
                // initializer.
                PipeWireAudioNode node{id, name, property(props, PW_KEY_NODE_DESCRIPTION), std::move(mediaClass),
                                       builtIn(props, name)};
                {
                    MutexLock lock(self->nodesMutex_);
                    self->nodes_.push_back(std::move(node));
                }
                if (self->synced_) self->changes_.send(1);
            };
            e.global_remove = [](void* data, std::uint32_t id) {
                auto* self = static_cast<PipeWireAudioNodesImpl*>(data);
                // The session manager restarted: its successor publishes
                // the defaults anew.
                if (self->metadata_ && id == self->metadataId_) self->releaseMetadata();
                // A removal carries just the id, not the kind of object, so both lists are
                // searched; ids of other objects match nothing and cause no notice.
                bool removed = false;
                {
                    MutexLock lock(self->nodesMutex_);
                    auto it = std::find_if(self->nodes_.begin(), self->nodes_.end(),
                                           [id](const PipeWireAudioNode& n) { return n.id == id; });
                    if (it != self->nodes_.end()) {
                        self->nodes_.erase(it);
                        removed = true;
                    }
                    // `erase_if` stands before the `||` so that it runs in any case; behind
                    // `removed` it would be skipped once an audio node had matched.
                    removed = std::erase_if(self->videoSources_,
                                            [id](const auto& source) { return source.first == id; }) > 0 ||
                              removed;
                }
                if (removed) self->changes_.send(1);
            };
            return e;
        }();
        return events;
    }

    // The session manager keeps its default nodes in the "default" metadata.
    void watchDefaults(std::uint32_t id) {
        // The first such object stays in use until its removal, which `global_remove` recognises
        // by `metadataId_`. A failed bind leaves `metadata_` null, so a later announcement can try
        // again.
        if (metadata_) return;
        metadataId_ = id;
        metadata_ = static_cast<pw_metadata*>(
            pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (!metadata_) return;
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = [](void* data, std::uint32_t subject, const char* key, const char*, const char* value) -> int {
                auto* self = static_cast<PipeWireAudioNodesImpl*>(data);
                // Session-wide settings have the core's id as their subject. A null key means that
                // all properties of the subject were removed, so it passes this test and clears
                // the default below, as does a null value.
                if (subject != PW_ID_CORE || (key && std::strcmp(key, defaultSourceKey) != 0)) return 0;
                std::optional<std::string> name;
                if (key && value) {
                    // {"name": "<node name>"}; anything else counts as no default.
                    const auto json = nlohmann::json::parse(value, nullptr, false);
                    // Parsing without exceptions yields a discarded value for bad text, which is
                    // no object and so ends here; nothing may be thrown through the C library that
                    // calls this. `contains` has to come first, since the constant `json` cannot
                    // add a missing key.
                    if (json.is_object() && json.contains("name") && json["name"].is_string())
                        name = json["name"].get<std::string>();
                }
                MutexLock lock(self->nodesMutex_);
                self->defaultSource_ = std::move(name);
                return 0;
            };
            return e;
        }();
        pw_metadata_add_listener(metadata_, &metadataListener_, &events, this);
    }

    // Everything but the lists belongs to the loop's thread.
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    std::unique_ptr<PipeWireCoreConnection> connection_;
    pw_registry* registry_ = nullptr;
    pw_metadata* metadata_ = nullptr;
    std::uint32_t metadataId_ = 0;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_hook metadataListener_{};
    int syncSeq_ = 0;
    std::atomic<bool> synced_{false};
    // Separate from the loop's lock, so readers need not wait for the loop thread's other work. It
    // is released before every `send`, so that a subscriber may call `nodes` from its handler.
    Mutex nodesMutex_;
    std::vector<PipeWireAudioNode> nodes_ SORVEN_GUARDED_BY(nodesMutex_);
    // Id and node name of each video source.
    std::vector<std::pair<std::uint32_t, std::string>> videoSources_ SORVEN_GUARDED_BY(nodesMutex_);
    std::optional<std::string> defaultSource_ SORVEN_GUARDED_BY(nodesMutex_);
    PassthroughSubject<int> changes_;
};

}  // namespace

// `call_once` makes simultaneous first callers wait until the library is ready, so each may go on
// to use it directly.
void initializePipeWire() {
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
}

// Each call opens a connection of its own and may block while the constructor waits for the first
// list.
std::shared_ptr<PipeWireAudioNodes> PipeWireAudioNodes::connect() { return std::make_shared<PipeWireAudioNodesImpl>(); }

std::shared_ptr<PipeWireAudioNodes> PipeWireAudioNodes::shared() {
    // Built by the first caller, with others waiting meanwhile. This reference keeps the
    // connection open until the process exits, even when no one else holds it.
    static std::shared_ptr<PipeWireAudioNodes> nodes = connect();
    return nodes;
}

}  // namespace sorven
