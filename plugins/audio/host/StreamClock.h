// The clock of an audio node that drives its graph, as a sound card's does:
// while the node's stream streams and PipeWire made it its graph's driver,
// a timer on the real-time data loop starts one cycle of the graph every
// quantum (the clock's duration at its rate), stamping the clock's time and
// position first. The wake-ups follow the monotonic clock from a fixed
// start, so the graph moves exactly its rate in samples a second however
// late a single wake-up comes. A node another driver's graph took in is
// that driver's follower, and the timer stays off.
//
// Without a driver of its own, PipeWire hangs an audio graph under any
// running driver, a camera's too, whose cycles come at its picture rate.
//
// Threads: construction, `ioChanged`, `setStreaming` and destruction run on
// the PipeWire main loop's thread; the timer and `cycles` on the data loop
// (`cycles` may be read anywhere). The tick follows the real-time rule: no
// allocation, no lock, no waiting.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/node/io.h>

#include <atomic>
#include <cstdint>

namespace sorven::audio {

class StreamClock {
public:
    // `dataLoop` is the loop the stream's process callbacks run on.
    StreamClock(pw_loop* dataLoop, pw_stream* stream);
    ~StreamClock();
    StreamClock(const StreamClock&) = delete;
    StreamClock& operator=(const StreamClock&) = delete;

    // Forwards the stream's io_changed event: the clock it drives when
    // driving.
    void ioChanged(std::uint32_t id, void* area, std::uint32_t size);
    // Forwards whether the stream streams.
    void setStreaming(bool streaming);

    // Cycles this clock started.
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }

    // Fallbacks until PipeWire hands over the clock: its usual quantum and rate.
    static constexpr std::uint64_t kDefaultQuantum = 1024;
    static constexpr std::uint32_t kDefaultRate = 48000;

private:
    void update();
    void arm(bool on);
    void tick();
    static std::uint64_t now();
    void schedule(std::uint64_t nsec);

    pw_loop* loop_;
    pw_stream* stream_;
    spa_source* timer_ = nullptr;
    bool streaming_ = false;
    std::atomic<spa_io_clock*> clock_{nullptr};

    // Data loop only: where the clock started counting, and the samples
    // counted since at `rate_`.
    bool running_ = false;
    std::uint64_t startNsec_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t position_ = 0;
    std::uint32_t rate_ = kDefaultRate;
    std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace sorven::audio
