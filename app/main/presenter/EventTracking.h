// The application's analytics: the one road by which every screen sends a
// named event, with its properties or with none (never an empty dictionary
// in place of none), to the analytics client installed at launch. Without
// an installed client nothing is sent, and a client without an endpoint
// sends nothing either: nothing leaves the machine unasked.
//
// The set-up switches on, as asked, the client's application lifecycle
// events (installed or updated, then opened, told from the version that
// last finished a launch) and its screen views (`screen`, sent when a
// window opens).
//
// The application owns one and hands it to every screen. Senders are on
// the main loop; the client queues and uploads on its own, and installing it is
// guarded, so a late sender on another thread sees one client or none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/shared/EventSink.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/platform/Mutex.h"

namespace sorven::mainscreen {

class EventTracking final : public EventSink {
public:
    struct Configuration {
        bool trackApplicationLifecycleEvents = false;
        bool recordScreenViews = false;
        // The version of this launch, and the one stored by the last launch
        // (none, or empty: this is the first launch ever).
        std::string version;
        std::optional<std::string> lastLaunchedVersion;
    };

    static constexpr const char* applicationInstalled = "application_installed";
    static constexpr const char* applicationUpdated = "application_updated";
    static constexpr const char* applicationOpened = "application_opened";

    // Installs the client (the sign-in state is handed the same client by
    // the application, to identify the user) and, with lifecycle events on,
    // sends them at once; `flush` uploads the client's queue now, when it
    // has one.
    void setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush = nullptr);
    void setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush, Configuration configuration);
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties = std::nullopt) override;
    // A window named `name` opened; sent only with screen views on.
    void screen(const std::string& name);
    void flush();

private:
    mutable Mutex mutex_;
    std::shared_ptr<AnalyticsClient> client_ SORVEN_GUARDED_BY(mutex_);
    std::function<void()> flush_ SORVEN_GUARDED_BY(mutex_);
    bool recordScreenViews_ SORVEN_GUARDED_BY(mutex_) = false;
};

}  // namespace sorven::mainscreen
