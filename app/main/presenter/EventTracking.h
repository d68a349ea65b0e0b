// The application's analytics: the one road by which every screen sends a
// named event, with its properties or with none (never an empty dictionary
// in place of none), to the analytics client installed at launch. Without
// an installed client nothing is sent: no analytics service is built into
// this application yet, and nothing may leave the machine unasked.
//
// `shared()` is made once, safely from any thread. Senders are on the main
// loop; the client queues and uploads on its own, and installing it is
// guarded, so a late sender on another thread sees one client or none.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/main/presenter/EventSink.h"
#include "kit/account/AnalyticsClient.h"

namespace sorven::mainscreen {

class EventTracking final : public EventSink {
public:
    static EventTracking& shared();

    // Installs the client (the sign-in state is handed the same client by
    // the application, to identify the user); `flush` uploads the client's
    // queue now, when it has one.
    void setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush = nullptr);
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties = std::nullopt) override;
    void flush();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AnalyticsClient> client_;
    std::function<void()> flush_;
};

}  // namespace sorven::mainscreen
