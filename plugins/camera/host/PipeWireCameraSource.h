// The plug-in's stream published to PipeWire as a video source: node
// "sorven-camera" (described by the device's name, media role Camera)
// offering NV12 1920x1080 at 30 pictures a second. The plug-in's stream runs
// while the node is streaming (a consumer linked) and stops when it pauses
// (the last consumer left). Each buffer the plug-in queues is passed on with
// its stamp; when several wait, older ones are dropped so a consumer always
// gets the newest picture. The plug-in's stream is started once the
// consuming program is known (it names it to the application at start), or
// after a second without a name.
//
// The node drives its graph and keeps its own clock: a picture that finds a
// free buffer starts a cycle at once, and whenever a whole frame period
// (of the negotiated rate) passes without a cycle, the clock starts one,
// with the picture that waited for a buffer if one came back, else without
// it; a cycle that found no buffer for its picture is counted as missed,
// never waited for. Clients mark the buffers they hold busy; one killed
// while it held some never unmarks them, so once a client has left,
// buffers that stay held past any live client's use are written off and
// the stream asks for new ones.
//
// Threads: everything here runs on the PipeWire main loop's thread. The
// plug-in's queue-altered callback (its main queue) only signals an event
// on that loop.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/camera/host/LoadedCameraPlugin.h"
#include "plugins/camera/host/NV12Frame.h"
#include "plugins/camera/host/PipeWireConsumers.h"
#include "plugins/camera/host/V4L2LoopbackOutput.h"

namespace sorven::camera {

class PipeWireCameraSource {
public:
    static constexpr int width = NV12Frame::width, height = NV12Frame::height, framesPerSecond = 30;
    using Report = std::function<void(const std::string& event, const std::string& detail)>;

    PipeWireCameraSource(LoadedCameraPlugin& plugin, pw_loop* loop, pw_core* core, Report report);
    ~PipeWireCameraSource();
    PipeWireCameraSource(const PipeWireCameraSource&) = delete;
    PipeWireCameraSource& operator=(const PipeWireCameraSource&) = delete;

    // Creates the node; false with the reason in `error`.
    bool connect(std::string& error);
    std::uint32_t nodeID() const;
    std::uint64_t buffersSent() const { return buffersSent_; }
    // Cycles the clock started without the waiting picture, no buffer
    // being free for it.
    std::uint64_t cyclesMissed() const { return cyclesMissed_; }
    // How often the stream asked for new buffers, its own being held too long.
    std::uint64_t buffersRenewed() const { return buffersRenewed_; }
    // The stamp and sequence number of the last picture passed on.
    std::int64_t lastStamp() const { return lastStamp_; }
    std::uint64_t lastSequence() const { return lastSequence_; }

    // What the node waits for before a picture can go out, for the log: a
    // client linked to it, the linked node to stream, the consumer's name
    // (the plug-in starts without it after a second), a buffer a client
    // still holds, or the application's pictures (none since the last
    // call). Empty while pictures go out.
    std::string waitingFor();

    // Also feeds `loopback` with every picture passed on.
    void setLoopback(std::unique_ptr<V4L2LoopbackOutput> loopback) { loopback_ = std::move(loopback); }

    // The program consuming the node (application.process.binary of the
    // PipeWire client that owns a node linked to it); empty when unknown.
    std::string consumerName() const;

private:
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void onBuffersQueued(void* data, std::uint64_t count);
    static void queueAltered(std::uint32_t streamID, SorvenCameraSampleBuffer* buffer, void* refCon);
    void stateChanged(pw_stream_state state, const char* error);
    void consumersChanged();
    void startPlugin();
    void passOnNewest();
    static constexpr std::uint32_t paramCount = 3;
    // Ticks in a row without a free buffer before the buffers are renewed.
    static constexpr std::uint32_t renewAfterStarvedTicks = framesPerSecond / 3;
    static void buildParams(spa_pod_builder& builder, const spa_pod* (&params)[paramCount]);
    pw_buffer* freeBuffer();
    bool sendWaiting(bool toLoopback);
    void renewBuffers();
    void writeLoopback(const std::uint8_t* picture);
    void tick();
    void startCycle();
    void setClock(bool running);
    void dropWaiting();
    bool copyInto(const SorvenCameraSampleBuffer& sample, pw_buffer& target);

    LoadedCameraPlugin& plugin_;
    pw_loop* loop_;
    pw_core* core_;
    Report report_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::unique_ptr<PipeWireConsumers> consumers_;
    std::unique_ptr<V4L2LoopbackOutput> loopback_;
    std::vector<std::uint8_t> loopbackPicture_;
    spa_source* wakeup_ = nullptr;
    // Starts the plug-in's stream when no consumer name came in time.
    spa_source* startFallback_ = nullptr;
    // Starts a cycle when a frame period passed without one.
    spa_source* clock_ = nullptr;
    timespec framePeriod_{0, 1'000'000'000 / framesPerSecond};
    // The newest picture, while no buffer was free for it.
    SorvenCameraSampleBuffer* waiting_ = nullptr;
    SorvenCameraBufferQueue* queue_ = nullptr;
    // Streaming: the node is linked; running: the plug-in's stream runs.
    bool streaming_ = false;
    bool running_ = false;
    std::uint64_t buffersSent_ = 0;
    std::uint64_t sentAtLastLook_ = 0;
    std::uint64_t cyclesMissed_ = 0;
    std::uint64_t buffersRenewed_ = 0;
    // The stream's buffers, and the ticks in a row that found none free.
    std::size_t buffers_ = 0;
    std::uint32_t starvedTicks_ = 0;
    // Links out of the node, and whether one went since the buffers were
    // last renewed.
    std::size_t links_ = 0;
    bool clientLeft_ = false;
    std::int64_t lastStamp_ = -1;
    std::uint64_t lastSequence_ = 0;
};

}  // namespace sorven::camera
