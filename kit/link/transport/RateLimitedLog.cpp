/*
 * Lets a key's first message through, then holds back repeats until the interval has passed. The
 * map finds a key's entry and the list orders keys by their last line; each entry holds its list
 * position, so both must change together under the mutex.
 */
#include "kit/link/transport/RateLimitedLog.h"

#include "kit/core/Log.h"
#include "kit/platform/Mutex.h"

namespace sorven {

std::optional<std::string> RateLimitedLog::admit(const std::string& key, const std::string& message) {
    MutexLock lock(mutex_);
    const auto now = clock_.now();
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        Entry& entry = it->second;
        if (now - entry.last < interval_) {
            // A held message leaves last alone, so constant repeats still get through: with 10
            // seconds, messages at 0, 4 and 12 log the first and third, the latter with "(1 more
            // since the last report)".
            ++entry.heldBack;
            return std::nullopt;
        }
        std::string text = message;
        if (entry.heldBack > 0) text += " (" + std::to_string(entry.heldBack) + " more since the last report)";
        entry.last = now;
        entry.heldBack = 0;
        ages_.splice(ages_.end(), ages_, entry.age);
        return text;
    }
    // A maximum of 0 means no limit. A forgotten key loses its held-back count and starts afresh.
    if (maximumKeys_ > 0 && entries_.size() >= maximumKeys_) {
        entries_.erase(ages_.front());
        ages_.pop_front();
    }
    ages_.push_back(key);
    entries_.emplace(key, Entry{now, 0, std::prev(ages_.end())});
    return message;
}

bool RateLimitedLog::warning(const std::string& key, const std::string& message, const SourceLocation& where) {
    auto text = admit(key, message);
    if (!text) return false;
    Log::warning(*text, false, where);
    return true;
}

}  // namespace sorven
