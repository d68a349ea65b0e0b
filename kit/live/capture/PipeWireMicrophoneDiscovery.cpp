#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kit/core/Log.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

constexpr int connectTimeoutSeconds = 2;

struct Node {
    std::uint32_t id;
    std::string name;
    std::string description;
};

std::string property(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

class PipeWireMicrophoneDiscovery final : public MicrophoneDiscovery {
public:
    PipeWireMicrophoneDiscovery() {
        static std::once_flag initialized;
        std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
        connect();
    }

    ~PipeWireMicrophoneDiscovery() override { disconnect(); }

    std::vector<CaptureDevice> devices() override {
        if (broken_.load()) {
            // The daemon went away (or never answered): start again.
            disconnect();
            connect();
        }
        std::lock_guard lock(nodesMutex_);
        std::vector<CaptureDevice> devices;
        for (const auto& node : nodes_) {
            CaptureDevice device;
            device.uniqueID = node.name;
            device.localizedName = node.description.empty() ? node.name : node.description;
            device.mediaType = CaptureMediaType::audio;
            device.backend = CaptureDevice::Backend::pipewire;
            device.pipeWireNodeID = node.id;
            devices.push_back(std::move(device));
        }
        return devices;
    }

    AnyPublisher<int> changes() override { return changes_.eraseToAnyPublisher(); }

private:
    void connect() {
        broken_ = true;
        loop_ = pw_thread_loop_new("sorven-devices", nullptr);
        if (!loop_) return;
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_ || pw_thread_loop_start(loop_) < 0) return;
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) {
            pw_thread_loop_unlock(loop_);
            Log::warning("No PipeWire to list microphones from", true);
            return;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.done = [](void* data, std::uint32_t id, int seq) {
                auto* self = static_cast<PipeWireMicrophoneDiscovery*>(data);
                if (id == PW_ID_CORE && seq == self->syncSeq_) {
                    self->synced_ = true;
                    pw_thread_loop_signal(self->loop_, false);
                }
            };
            events.error = [](void* data, std::uint32_t id, int, int res, const char*) {
                auto* self = static_cast<PipeWireMicrophoneDiscovery*>(data);
                if (id == PW_ID_CORE && res == -EPIPE) {
                    self->broken_ = true;
                    pw_thread_loop_signal(self->loop_, false);
                    self->changes_.send(1);
                }
            };
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                               const spa_dict* props) {
                if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
                if (property(props, PW_KEY_MEDIA_CLASS) != "Audio/Source") return;
                auto* self = static_cast<PipeWireMicrophoneDiscovery*>(data);
                {
                    std::lock_guard lock(self->nodesMutex_);
                    self->nodes_.push_back(
                        {id, property(props, PW_KEY_NODE_NAME), property(props, PW_KEY_NODE_DESCRIPTION)});
                }
                if (self->synced_) self->changes_.send(1);
            };
            events.global_remove = [](void* data, std::uint32_t id) {
                auto* self = static_cast<PipeWireMicrophoneDiscovery*>(data);
                bool removed = false;
                {
                    std::lock_guard lock(self->nodesMutex_);
                    auto it = std::find_if(self->nodes_.begin(), self->nodes_.end(),
                                           [id](const Node& n) { return n.id == id; });
                    if (it != self->nodes_.end()) {
                        self->nodes_.erase(it);
                        removed = true;
                    }
                }
                if (removed) self->changes_.send(1);
            };
            return events;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        broken_ = false;
        synced_ = false;
        // Wait for the first full list, so the first browse sees it.
        syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        while (!synced_ && !broken_) {
            if (pw_thread_loop_timed_wait(loop_, connectTimeoutSeconds) != 0) {
                broken_ = true;
                break;
            }
        }
        pw_thread_loop_unlock(loop_);
    }

    void disconnect() {
        if (loop_) pw_thread_loop_stop(loop_);
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            registry_ = nullptr;
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        if (context_) pw_context_destroy(context_);
        context_ = nullptr;
        if (loop_) pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        std::lock_guard lock(nodesMutex_);
        nodes_.clear();
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    int syncSeq_ = 0;
    std::atomic<bool> synced_{false};
    std::atomic<bool> broken_{false};
    std::mutex nodesMutex_;
    std::vector<Node> nodes_;
    PassthroughSubject<int> changes_;
};

}  // namespace

std::shared_ptr<MicrophoneDiscovery> MicrophoneDiscovery::pipeWire() {
    return std::make_shared<PipeWireMicrophoneDiscovery>();
}

}  // namespace sorven
