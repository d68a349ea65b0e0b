// The plug-in's stream published to PipeWire as a video source: node
// "sorven-camera" (described by the device's name, media role Camera)
// offering NV12 1920x1080 at 30 pictures a second. The plug-in's stream runs
// while the node is streaming (a consumer linked) and stops when it pauses
// (the last consumer left). Each buffer the plug-in queues is passed on with
// its stamp; when several wait, older ones are dropped so a consumer always
// gets the newest picture.
//
// Threads: everything here runs on the PipeWire main loop's thread. The
// plug-in's queue-altered callback (its main queue) only signals an event
// on that loop.
#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "plugins/camera/host/LoadedCameraPlugin.h"

namespace sorven::camera {

class PipeWireCameraSource {
public:
    static constexpr int width = 1920, height = 1080, framesPerSecond = 30;
    using Report = std::function<void(const std::string& event, const std::string& detail)>;

    PipeWireCameraSource(LoadedCameraPlugin& plugin, pw_loop* loop, pw_core* core, Report report);
    ~PipeWireCameraSource();
    PipeWireCameraSource(const PipeWireCameraSource&) = delete;
    PipeWireCameraSource& operator=(const PipeWireCameraSource&) = delete;

    // Creates the node; false with the reason in `error`.
    bool connect(std::string& error);
    std::uint32_t nodeID() const;
    std::uint64_t buffersSent() const { return buffersSent_; }
    // The stamp and sequence number of the last picture passed on.
    std::int64_t lastStamp() const { return lastStamp_; }
    std::uint64_t lastSequence() const { return lastSequence_; }

    // The program consuming the node (application.process.binary of the
    // PipeWire client that owns a node linked to it); empty when unknown.
    std::string consumerName() const;

private:
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onBuffersQueued(void* data, std::uint64_t count);
    static void queueAltered(std::uint32_t streamID, SorvenCameraSampleBuffer* buffer, void* refCon);
    void stateChanged(pw_stream_state state, const char* error);
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* data, std::uint32_t id);
    void passOnNewest();
    bool copyInto(const SorvenCameraSampleBuffer& sample, pw_buffer& target);

    LoadedCameraPlugin& plugin_;
    pw_loop* loop_;
    pw_core* core_;
    Report report_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    // What the registry says about who links to the node.
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    std::map<std::uint32_t, std::string> clientBinaries_;
    std::map<std::uint32_t, std::uint32_t> nodeClients_;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> links_;  // id: output node, input node
    spa_source* wakeup_ = nullptr;
    SorvenCameraBufferQueue* queue_ = nullptr;
    bool running_ = false;
    std::uint64_t buffersSent_ = 0;
    std::int64_t lastStamp_ = -1;
    std::uint64_t lastSequence_ = 0;
};

}  // namespace sorven::camera
