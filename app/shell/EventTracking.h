// The application's analytics: one client for the whole process, set up
// once at launch and shared with the sign-in state, through which the shell
// sends its lifecycle events. Without an installed client nothing is sent:
// no analytics service is built into this application yet, and nothing may
// leave the machine unasked.
//
// Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/account/AnalyticsClient.h"

namespace sorven::shell {

class EventTracking {
public:
    static EventTracking& shared();

    // Installs the client (and hands it to the sign-in state); `flush`
    // empties the client's queue, when it has one.
    void setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush = nullptr);
    // An event without properties.
    void track(const std::string& event);
    void flush();

private:
    std::shared_ptr<AnalyticsClient> client_;
    std::function<void()> flush_;
};

}  // namespace sorven::shell
