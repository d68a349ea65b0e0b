// An in-memory timer for a metrics facade: durations recorded under a label
// from any thread, read back (optionally in a display unit) from another.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/platform/Mutex.h"

namespace sorven {

// A unit of time and its size in nanoseconds.
struct TimeUnit {
    std::string name;
    std::uint64_t scaleFromNanoseconds = 1;

    static TimeUnit nanoseconds() { return {"ns", 1}; }
    static TimeUnit microseconds() { return {"μs", 1'000}; }
    static TimeUnit milliseconds() { return {"ms", 1'000'000}; }
    static TimeUnit seconds() { return {"s", 1'000'000'000}; }
    static TimeUnit minutes() { return {"m", 60'000'000'000}; }
    static TimeUnit hours() { return {"h", 3'600'000'000'000}; }

    friend bool operator==(const TimeUnit&, const TimeUnit&) = default;
};

class PerformanceTimer {
public:
    using Date = std::chrono::system_clock::time_point;

    explicit PerformanceTimer(std::string label, std::vector<std::pair<std::string, std::string>> dimensions = {});
    PerformanceTimer(const PerformanceTimer&) = delete;
    PerformanceTimer& operator=(const PerformanceTimer&) = delete;

    const std::string& id() const { return id_; }
    const std::string& label() const { return label_; }
    const std::vector<std::pair<std::string, std::string>>& dimensions() const { return dimensions_; }
    std::optional<TimeUnit> displayUnit() const;

    void recordNanoseconds(std::int64_t duration);
    void preferDisplayUnit(const TimeUnit& unit);
    // Each recording with its time stamp; the duration in `unit`, or in
    // nanoseconds without one.
    std::vector<std::pair<Date, double>> retrieveValues(const std::optional<TimeUnit>& unit = std::nullopt) const;
    void reset();

    // Two timers are the same timer when their ids are.
    friend bool operator==(const PerformanceTimer& a, const PerformanceTimer& b) { return a.id_ == b.id_; }

private:
    const std::string id_;
    const std::string label_;
    const std::vector<std::pair<std::string, std::string>> dimensions_;
    mutable Mutex lock_;
    std::optional<TimeUnit> displayUnit_ SORVEN_GUARDED_BY(lock_);
    std::vector<std::pair<Date, std::int64_t>> values_ SORVEN_GUARDED_BY(lock_);
};

}  // namespace sorven
