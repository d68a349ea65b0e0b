// Time for everything that schedules: a monotonic nanosecond time line, the
// host clock that reads it, and a virtual clock that tests move by hand so
// timers, debounces and time-outs run without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sorven {

using Duration = std::chrono::nanoseconds;

// The clock type of the monotonic time line (CLOCK_MONOTONIC in nanoseconds).
struct MonotonicTime {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicTime, duration>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using Instant = MonotonicTime::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class HostClock final : public Clock {
public:
    static const HostClock& shared();
    Instant now() const override { return MonotonicTime::now(); }
    // Host time in nanoseconds, as media times on the host clock count it.
    static std::int64_t nanoseconds() { return MonotonicTime::now().time_since_epoch().count(); }
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Instant start = Instant{}) : now_(start.time_since_epoch().count()) {}
    Instant now() const override { return Instant{Duration{now_.load()}}; }
    void advance(Duration by) { now_.fetch_add(by.count()); }
    void set(Instant to) { now_.store(to.time_since_epoch().count()); }

private:
    std::atomic<std::int64_t> now_;
};

}  // namespace sorven
