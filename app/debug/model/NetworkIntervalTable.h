// The numbers behind the networking page's graph: for each registered phone
// link, the last intervals between its video messages, in seconds.
//
// One map, ordered by link id, gives both the legend and the series, so the
// colour of a legend entry is always the colour of its line. A link whose
// camera has no network device is listed as "Unknown" with an empty series:
// its messages are timed but not kept.
//
// `reset` and `series` run on the main loop; `record` on whichever thread
// the server manager publishes on. The table is guarded as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Atomic.h"
#include "kit/core/FixedSizeQueue.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/link/server/IdentifiableNetworkMessage.h"
#include "kit/platform/Clock.h"

namespace sorven::debugwindow {

class NetworkIntervalTable {
public:
    // Three seconds of video at 30 frames per second.
    static constexpr int intervalsPerPhone = 90;

    // Starts over with these phones; each link's first interval is measured
    // from `now`.
    void reset(const ConnectionGroup::Cameras& cameras, Instant now);
    // Times a message; only video messages of a link in the table count.
    void record(const IdentifiableNetworkMessage& message, Instant now);

    // The legend, in link order.
    std::vector<std::string> labels() const;
    // One series per link, in link order, oldest interval first.
    std::vector<std::vector<double>> series() const;

    static bool isVideo(const IdentifiableNetworkMessage& message);

private:
    struct Link {
        std::string label;
        Instant previous;
        // None for a camera without a network device.
        std::optional<FixedSizeQueue<double>> intervals;
    };
    mutable Atomic<std::map<std::int64_t, Link>> links_;
};

}  // namespace sorven::debugwindow
