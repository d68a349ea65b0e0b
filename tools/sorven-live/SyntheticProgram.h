// A stand-in for the live pipeline while the tool has none: a moving 1080p
// '420f' program picture handed to the broadcaster 30 times a second, and a
// 440 Hz tone appended as the microphone's sound would be, each from a
// thread of its own, stamped with the host clock.
#pragma once

#include <atomic>
#include <thread>

#include "kit/live/broadcast/Broadcaster.h"

namespace sorven::live_tool {

class SyntheticProgram {
public:
    explicit SyntheticProgram(Broadcaster& broadcaster);
    ~SyntheticProgram();
    SyntheticProgram(const SyntheticProgram&) = delete;
    SyntheticProgram& operator=(const SyntheticProgram&) = delete;

private:
    void runPictures();
    void runTone();

    Broadcaster& broadcaster_;
    std::atomic<bool> running_{true};
    std::thread pictures_;
    std::thread tone_;
};

}  // namespace sorven::live_tool
