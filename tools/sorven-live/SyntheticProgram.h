// A stand-in for the live pipeline while the tool has none: a moving 1080p
// '420f' program picture handed to the broadcaster 30 times a second, and a
// 440 Hz tone appended as the microphone's sound would be, each from a
// thread of its own, stamped with the host clock. Like a live source it
// never catches up: a picture whose time has passed is not made, but it
// counts among the pictures due.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kit/live/broadcast/Broadcaster.h"

namespace sorven::live_tool {

class SyntheticProgram {
public:
    explicit SyntheticProgram(Broadcaster& broadcaster);
    ~SyntheticProgram();
    SyntheticProgram(const SyntheticProgram&) = delete;
    SyntheticProgram& operator=(const SyntheticProgram&) = delete;

    // Stops both threads (once); the counts below are final from then on.
    void stop();
    // When the program began: its pictures are due from then on.
    std::chrono::steady_clock::time_point started() const { return start_; }
    // The pictures whose time came before the stop was asked for (however
    // late the threads saw it), and how many were made.
    std::int64_t picturesDue() const { return due_.load(); }
    std::int64_t picturesMade() const { return made_.load(); }

private:
    void runPictures();
    void runTone();

    Broadcaster& broadcaster_;
    // Pictures are due from the construction on, whenever their thread first runs.
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> running_{true};
    std::atomic<std::chrono::steady_clock::rep> stoppedAt_{0};
    std::atomic<std::int64_t> due_{0};
    std::atomic<std::int64_t> made_{0};
    std::thread pictures_;
    std::thread tone_;
};

}  // namespace sorven::live_tool
