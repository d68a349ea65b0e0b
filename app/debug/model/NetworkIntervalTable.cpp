/*
 * Measures the time between successive video messages of each connection, for drawing as a graph.
 * reset sets up one link per camera, record adds an interval to the link of its connection, and
 * labels and series read the links out. A message for a connection unknown at the last reset is
 * dropped.
 */
#include "app/debug/model/NetworkIntervalTable.h"

#include <variant>

namespace sorven::debugwindow {

void NetworkIntervalTable::reset(const ConnectionGroup::Cameras& cameras, Instant now) {
    std::map<std::int64_t, Link> links;
    for (const auto& [id, camera] : cameras) {
        const auto& device = camera.networkDevice();
        // The first interval counts from the reset: reset at 10.0 s and a first video message at
        // 10.5 s record 0.5.
        Link link{device ? device->deviceName() : "Unknown", now, std::nullopt};
        // The table's guard serialises every use, so the queue needs none.
        if (device) link.intervals.emplace(intervalsPerPhone, false);
        links.emplace(id, std::move(link));
    }
    links_ >> std::move(links);
}

bool NetworkIntervalTable::isVideo(const IdentifiableNetworkMessage& message) {
    return message.message && (std::holds_alternative<HEVCData>(*message.message) ||
                               std::holds_alternative<RawHEVCData>(*message.message));
}

void NetworkIntervalTable::record(const IdentifiableNetworkMessage& message, Instant now) {
    if (!isVideo(message)) return;
    links_.mutate([&](std::map<std::int64_t, Link>& links) {
        auto link = links.find(message.connectionID);
        if (link == links.end()) return;
        const auto interval = now - link->second.previous;
        link->second.previous = now;
        // Stored in seconds, so 40 ms becomes 0.04. A link without a device has no queue and
        // records nothing.
        if (link->second.intervals) link->second.intervals->enqueue(std::chrono::duration<double>(interval).count());
    });
}

// Labels and series both follow the map's id order, so entry i of one matches entry i of the other
// as long as no reset comes between the two calls.
std::vector<std::string> NetworkIntervalTable::labels() const {
    std::vector<std::string> labels;
    links_.mutate([&](const std::map<std::int64_t, Link>& links) {
        for (const auto& [id, link] : links) labels.push_back(link.label);
    });
    return labels;
}

std::vector<std::vector<double>> NetworkIntervalTable::series() const {
    std::vector<std::vector<double>> series;
    links_.mutate([&](const std::map<std::int64_t, Link>& links) {
        series.reserve(links.size());
        // A link without a queue adds an empty series instead of being left out, which keeps the
        // positions aligned with labels.
        for (const auto& [id, link] : links)
            series.push_back(link.intervals ? link.intervals->get() : std::vector<double>{});
    });
    return series;
}

}  // namespace sorven::debugwindow
