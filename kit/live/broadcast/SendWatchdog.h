// Tells a publication that sends from one that has gone quiet: the bytes
// the connection handed on must grow at least once within `limit`. A stream
// sends many packets a second (the stand-ins see to that when the program
// is silent), so a publication that hands on nothing for seconds is stuck
// somewhere before the socket, where no write can fail to say so.
//
// A plain value: its owner calls it from one thread at a time.
#pragma once

#include <cstdint>

#include "kit/platform/Clock.h"

namespace sorven {

class SendWatchdog {
public:
    explicit SendWatchdog(Duration limit) : limit_(limit) {}

    // From the start of a publication, with the count it starts at.
    void reset(Instant now, std::uint64_t bytes) {
        lastGrowth_ = now;
        bytes_ = bytes;
    }
    // True once `bytes` has not grown for longer than the limit.
    bool quiet(Instant now, std::uint64_t bytes) {
        if (bytes != bytes_) reset(now, bytes);
        return now - lastGrowth_ > limit_;
    }

private:
    Duration limit_;
    Instant lastGrowth_{};
    std::uint64_t bytes_ = 0;
};

}  // namespace sorven
