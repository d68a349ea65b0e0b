// The driver's device published to PipeWire as two nodes: a sink
// ("<device UID>.output") that programs play into, which feeds the device's
// output stream, and a source ("<device UID>.input") that programs record
// from, fed by the device's input stream. Both carry the device's format,
// 32-bit float at 44.1 kHz with its channel count; PipeWire converts for
// peers that differ. Their session and driver priorities (-1000) are below
// any other device's, so the session manager makes neither the desktop's
// default while another sink or source exists.
//
// Both nodes are one graph's, as a sound card's playback and capture are,
// and that graph has a clock of its own: a driver node that PipeWire runs
// in its own process (its timer driver, as its dummy driver is), made by
// the host in the nodes' group and gone with the host's connection. A
// recorder on the source, or the program playing into the sink, runs at
// the graph's true rate whatever else runs; without it PipeWire hangs the
// graph under any running driver, a camera's too, whose cycles come at its
// picture rate. Every cycle of our nodes is one PipeWire's scheduling
// starts: nothing here starts one, so none can run while PipeWire pauses
// or reconfigures a node. Linked to a device, the device's higher driver
// priority makes it the driver.
//
// Each sink cycle runs one I/O cycle of the driver (AudioCycle) and hands
// what the read input returned to the source through a real-time ring.
// Mute and volume set on either node, as desktop sound settings do, go to
// the driver's controls on that side, which apply them; the node's own
// converter is set to unity so they are applied once.
//
// Threads: construction, `connect`, state, parameter and clock callbacks
// run on the PipeWire main loop's thread; the two process callbacks run on the
// real-time data thread and follow the real-time rule (kit/platform/
// RealtimeRing.h): no allocation, no lock, no waiting.
#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/platform/RealtimeRing.h"
#include "plugins/audio/host/AudioCycle.h"
#include "plugins/audio/host/LoadedAudioDriver.h"

namespace sorven::audio {

class PipeWireDevice {
public:
    using Report = std::function<void(const nlohmann::json&)>;

    // `report` receives one JSON event per state change, on the main loop.
    PipeWireDevice(LoadedAudioDriver& driver, pw_core* core, Report report);
    ~PipeWireDevice();
    PipeWireDevice(const PipeWireDevice&) = delete;
    PipeWireDevice& operator=(const PipeWireDevice&) = delete;

    // Creates both nodes; false with the reason in `error` when it cannot.
    bool connect(std::string& error);

    const std::string& sinkName() const { return sinkName_; }
    const std::string& sourceName() const { return sourceName_; }

    // Called by the host when the driver reports changed properties.
    void propertiesChanged(std::uint32_t objectID, std::span<const SorvenPropertyAddress> addresses);

private:
    struct Node {
        PipeWireDevice* owner = nullptr;
        pw_stream* stream = nullptr;
        spa_hook listener{};
        bool isSink = false;
        bool ioStarted = false;
        std::uint32_t muteControl = 0;
        std::uint32_t volumeControl = 0;
        const char* side = "";
    };

    bool connectNode(Node& node, std::string& error);
    bool makeClock(std::string& error);
    void processSink();
    void processSource();
    void stateChanged(Node& node, pw_stream_state state, const char* error);
    void propsChanged(Node& node, const spa_pod* param);

    static void onProcess(void* data);
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void onClockError(void* data, int seq, int result, const char* message);

    LoadedAudioDriver& driver_;
    pw_core* core_;
    Report report_;
    std::string sinkName_;
    std::string sourceName_;
    std::string group_;
    std::string description_;
    std::uint32_t channels_ = 1;
    std::uint32_t rate_ = 44100;
    Node sink_;
    Node source_;
    // The graph's driver, in PipeWire's own process.
    pw_proxy* clock_ = nullptr;
    spa_hook clockListener_{};

    // Real-time state: made here, used only on the data thread.
    static constexpr std::uint32_t kMaxFrames = 8192;
    // Buffers queued toward the source before it starts handing them out.
    static constexpr std::size_t kPrimeBuffers = 3;
    std::unique_ptr<AudioCycle> cycle_;
    std::unique_ptr<float[]> recorded_;
    std::unique_ptr<float[]> discard_;
    RealtimeRing<float> toSource_;
    bool sourcePrimed_ = false;
    std::size_t largestWanted_ = 0;
    // What the real-time side lost, reported when a node pauses.
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> droppedSamples_{0};
    std::atomic<std::uint64_t> overflowSamples_{0};
};

}  // namespace sorven::audio
