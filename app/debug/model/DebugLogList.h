// The debug window's log: each message with how many times in a row it was
// logged. A message equal to the newest one only counts up; any other is a
// new entry. Entries are read newest first, as the window lists them.
//
// The list is bounded: once it holds `capacity` entries the oldest goes for
// each new one, so a process that logs for days keeps a fixed amount.
//
// Owned by the main loop; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace sorven::debugwindow {

class DebugLogList {
public:
    struct Entry {
        std::string log;
        std::int64_t count = 1;
    };
    enum class Change { counted, appended };

    static constexpr std::size_t defaultCapacity = 10'000;

    explicit DebugLogList(std::size_t capacity = defaultCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // Counts `message` into the newest entry or appends it; an append into a
    // full list drops the oldest entry first.
    Change add(std::string message);
    // Whether `message` would only count up the newest entry.
    bool repeats(const std::string& message) const { return !entries_.empty() && entries_.back().log == message; }
    bool isFull() const { return entries_.size() >= capacity_; }
    void dropOldest() {
        if (!entries_.empty()) entries_.pop_front();
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Row 0 is the newest entry.
    const Entry& row(std::size_t row) const { return entries_[entries_.size() - 1 - row]; }

private:
    std::size_t capacity_;
    std::deque<Entry> entries_;  // oldest first
};

}  // namespace sorven::debugwindow
