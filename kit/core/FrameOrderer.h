// Puts numbered encoded frames back into sequence-number order after they
// arrived out of order. Frames wait until the missing ones arrive; once
// `maxFrameDelay` frames are waiting it stops waiting, releases the oldest
// arrival (skipping the gap, or going back if that frame is late) and whatever
// can follow it.
//
// `Frame` is any frame record with a 32-bit unsigned `sequenceNumber`.
// Numbers are compared as plain values, without wrap-around: the largest
// number has no successor, so after it every frame counts as out of order and
// only a frame with that same number continues a run.
// Not synchronised: the holder serialises access.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace sorven {

template <class Frame>
concept SequencedFrame = requires(const Frame& f) {
    { f.sequenceNumber } -> std::convertible_to<std::uint32_t>;
};

template <SequencedFrame Frame>
class FrameOrderer {
public:
    explicit FrameOrderer(int maxFrameDelay) : maxFrameDelay_(maxFrameDelay) {}

    int maxFrameDelay() const { return maxFrameDelay_; }
    // The number of the frame released last (the first frame's number until
    // anything is released); none before the first frame and after `reset`.
    std::optional<std::uint32_t> lastSequenceNumber() const { return lastSequenceNumber_; }
    std::size_t waitingCount() const { return temporaryFrameStorage_.size(); }

    // False before the first frame; otherwise true unless `frame` directly
    // follows the last number.
    bool frameIsOutOfOrder(const Frame& frame) const {
        if (!lastSequenceNumber_) return false;
        auto next = successor(*lastSequenceNumber_);
        return !next || number(frame) != *next;
    }

    void enqueue(Frame frame) {
        if (!lastSequenceNumber_) lastSequenceNumber_ = number(frame);
        temporaryFrameStorage_.push_back(std::move(frame));
    }

    // The frames that can be released now, ascending by number (frames with
    // equal numbers in arrival order).
    std::vector<Frame> dequeueOrderedFrames() {
        std::vector<Frame> released;
        if (!lastSequenceNumber_) return released;

        bool giveUpWaiting =
            !temporaryFrameStorage_.empty() && static_cast<long long>(temporaryFrameStorage_.size()) >= maxFrameDelay_;
        if (giveUpWaiting) {
            std::uint32_t head = number(temporaryFrameStorage_.front());
            released.push_back(std::move(temporaryFrameStorage_.front()));
            temporaryFrameStorage_.erase(temporaryFrameStorage_.begin());
            lastSequenceNumber_ = head;
            removeAll([head](std::uint32_t n) { return n == head; }, nullptr);
            // Late frames (behind the new last number) are all released,
            // duplicates included.
            removeAll([head](std::uint32_t n) { return n < head; }, &released);
        }
        releaseConsecutiveRun(released);

        std::stable_sort(released.begin(), released.end(),
                         [](const Frame& a, const Frame& b) { return number(a) < number(b); });
        return released;
    }

    void reset() {
        lastSequenceNumber_.reset();
        temporaryFrameStorage_.clear();
    }

private:
    static std::uint32_t number(const Frame& frame) { return static_cast<std::uint32_t>(frame.sequenceNumber); }

    static std::optional<std::uint32_t> successor(std::uint32_t n) {
        if (n == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return n + 1;
    }

    // Moves every waiting frame whose number matches into `into` (in arrival
    // order), or discards it when `into` is null.
    template <class Match>
    void removeAll(Match matches, std::vector<Frame>* into) {
        auto keep = std::stable_partition(temporaryFrameStorage_.begin(), temporaryFrameStorage_.end(),
                                          [&](const Frame& f) { return !matches(number(f)); });
        if (into) std::move(keep, temporaryFrameStorage_.end(), std::back_inserter(*into));
        temporaryFrameStorage_.erase(keep, temporaryFrameStorage_.end());
    }

    // Releases the frame of the last number if one waits (the very first frame,
    // or a duplicate of the one released last), then last + 1, last + 2, ...
    // while there is no gap. Duplicates of a taken number are discarded.
    void releaseConsecutiveRun(std::vector<Frame>& released) {
        while (!temporaryFrameStorage_.empty()) {
            std::uint32_t last = *lastSequenceNumber_;
            auto next = successor(last);
            auto it = std::find_if(temporaryFrameStorage_.begin(), temporaryFrameStorage_.end(),
                                   [&](const Frame& f) { return number(f) == last || (next && number(f) == *next); });
            if (it == temporaryFrameStorage_.end()) return;
            std::uint32_t taken = number(*it);
            released.push_back(std::move(*it));
            temporaryFrameStorage_.erase(it);
            lastSequenceNumber_ = taken;
            removeAll([taken](std::uint32_t n) { return n == taken; }, nullptr);
        }
    }

    int maxFrameDelay_;
    std::optional<std::uint32_t> lastSequenceNumber_;
    std::vector<Frame> temporaryFrameStorage_;  // in arrival order
};

}  // namespace sorven
