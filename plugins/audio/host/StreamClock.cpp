#include "plugins/audio/host/StreamClock.h"

#include <time.h>

namespace sorven::audio {

namespace {

constexpr std::uint64_t kNsecPerSec = 1'000'000'000;
// A wake-up this late means the machine stalled for good: counting starts
// again from now, as a sound card restarts after an overrun. A shorter
// delay, which a busy machine gives often, is caught up at once, as
// PipeWire's own timer driver does.
constexpr std::uint64_t kResyncAfterNsec = kNsecPerSec;

}  // namespace

StreamClock::StreamClock(pw_loop* dataLoop, pw_stream* stream) : loop_(dataLoop), stream_(stream) {
    // Sources of a loop are added and removed on its own thread.
    pw_loop_invoke(
        loop_,
        [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* self) {
            auto& clock = *static_cast<StreamClock*>(self);
            clock.timer_ = pw_loop_add_timer(
                clock.loop_, [](void* data, std::uint64_t) { static_cast<StreamClock*>(data)->tick(); }, &clock);
            return 0;
        },
        0, nullptr, 0, true, this);
}

StreamClock::~StreamClock() {
    pw_loop_invoke(
        loop_,
        [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* self) {
            auto& clock = *static_cast<StreamClock*>(self);
            clock.running_ = false;
            if (clock.timer_) pw_loop_destroy_source(clock.loop_, clock.timer_);
            clock.timer_ = nullptr;
            return 0;
        },
        0, nullptr, 0, true, this);
}

void StreamClock::ioChanged(std::uint32_t id, void* area, std::uint32_t size) {
    if (id != SPA_IO_Clock) return;
    clock_.store(area && size >= sizeof(spa_io_clock) ? static_cast<spa_io_clock*>(area) : nullptr,
                 std::memory_order_release);
}

void StreamClock::setStreaming(bool streaming) {
    if (streaming == streaming_) return;
    streaming_ = streaming;
    const bool on = streaming;
    pw_loop_invoke(
        loop_,
        [](spa_loop*, bool, std::uint32_t, const void* data, std::size_t, void* self) {
            static_cast<StreamClock*>(self)->arm(*static_cast<const bool*>(data));
            return 0;
        },
        0, &on, sizeof on, true, this);
}

void StreamClock::arm(bool on) {
    if (!timer_ || on == running_) return;
    running_ = on;
    if (!on) {
        timespec never{0, 0};
        pw_loop_update_timer(loop_, timer_, &never, &never, false);
        return;
    }
    startNsec_ = now();
    samples_ = 0;
    schedule(startNsec_);
}

std::uint64_t StreamClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kNsecPerSec + static_cast<std::uint64_t>(ts.tv_nsec);
}

void StreamClock::schedule(std::uint64_t nsec) {
    timespec at{static_cast<time_t>(nsec / kNsecPerSec), static_cast<long>(nsec % kNsecPerSec)};
    timespec once{0, 0};
    pw_loop_update_timer(loop_, timer_, &at, &once, true);
}

void StreamClock::tick() {
    if (!running_) return;
    const std::uint64_t woke = now();
    spa_io_clock* clock = clock_.load(std::memory_order_acquire);
    std::uint64_t duration = kDefaultQuantum;
    std::uint32_t rate = kDefaultRate;
    if (clock && clock->duration > 0) duration = clock->duration;
    if (clock && clock->rate.denom > 0) rate = clock->rate.denom;
    // Another driver's follower: keep time without starting cycles, and
    // start counting afresh once this node drives again.
    if (!clock || !pw_stream_is_driving(stream_) || rate != rate_) {
        rate_ = rate;
        startNsec_ = woke;
        samples_ = 0;
        if (!clock || !pw_stream_is_driving(stream_)) {
            schedule(woke + duration * kNsecPerSec / rate);
            return;
        }
    }
    if (woke > startNsec_ + samples_ * kNsecPerSec / rate_ + kResyncAfterNsec) {
        startNsec_ = woke;
        samples_ = 0;
    }
    clock->nsec = woke;
    clock->position = position_;
    clock->delay = 0;
    clock->rate_diff = 1.0;
    samples_ += duration;
    position_ += duration;
    // Whole seconds move into the start, so the product below stays small.
    startNsec_ += samples_ / rate_ * kNsecPerSec;
    samples_ %= rate_;
    const std::uint64_t next = startNsec_ + samples_ * kNsecPerSec / rate_;
    clock->next_nsec = next;
    pw_stream_trigger_process(stream_);
    cycles_.fetch_add(1, std::memory_order_relaxed);
    schedule(next);
}

}  // namespace sorven::audio
