/*
 * Keeps a list of durations, each stamped with the wall-clock time of its recording, and hands out
 * converted copies. One lock covers the list and the preferred unit. That unit is only stored:
 * reading converts to the unit the caller passes.
 */
#include "kit/core/PerformanceTimer.h"

#include "kit/platform/Uuid.h"

namespace sorven {

PerformanceTimer::PerformanceTimer(std::string label, std::vector<std::pair<std::string, std::string>> dimensions)
    : id_(makeUuidString()), label_(std::move(label)), dimensions_(std::move(dimensions)) {}

std::optional<TimeUnit> PerformanceTimer::displayUnit() const {
    MutexLock lock(lock_);
    return displayUnit_;
}

void PerformanceTimer::recordNanoseconds(std::int64_t duration) {
    // Taken before the lock, so waiting does not shift the stamp; concurrent recordings may
    // therefore be stored slightly out of date order.
    auto now = std::chrono::system_clock::now();
    MutexLock lock(lock_);
    values_.emplace_back(now, duration);
}

void PerformanceTimer::preferDisplayUnit(const TimeUnit& unit) {
    MutexLock lock(lock_);
    displayUnit_ = unit;
}

std::vector<std::pair<PerformanceTimer::Date, double>> PerformanceTimer::retrieveValues(
    const std::optional<TimeUnit>& unit) const {
    // A zero scale would divide by zero; it means nanoseconds as much as anything.
    double scale = unit && unit->scaleFromNanoseconds > 1 ? static_cast<double>(unit->scaleFromNanoseconds) : 1.0;
    MutexLock lock(lock_);
    std::vector<std::pair<Date, double>> result;
    result.reserve(values_.size());
    // 1,500,000 ns read in milliseconds gives 1.5.
    for (const auto& [date, duration] : values_) result.emplace_back(date, static_cast<double>(duration) / scale);
    return result;
}

// The preferred display unit survives a reset.
void PerformanceTimer::reset() {
    MutexLock lock(lock_);
    values_.clear();
}

}  // namespace sorven
