// Prints what the server manager sees as JSON lines: the phone table after
// each change (with each link's kind), every registration, the kind of every
// message from a registered phone, the camera plug-in clients and their
// starts and stops, the Bonjour name and port. Answers console commands
// that send to a phone or report the links held.
#pragma once

#include <memory>
#include <string>

#include "kit/core/DALChanges.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/platform/Cancellable.h"

namespace sorven {
class SorvenNotificationCenter;
}

namespace sorven::tools {

class LinkMonitor final : public DALChanges, public std::enable_shared_from_this<LinkMonitor> {
public:
    // `manager` and `notificationCenter` (the one the manager's camera
    // socket tells) outlive the monitor.
    LinkMonitor(NetworkServerManager& manager, SorvenNotificationCenter& notificationCenter);
    ~LinkMonitor() override;

    // Subscribes to the manager and registers for camera client changes.
    void start();
    // Undoes `start`.
    void stop();
    // One command line; false for "quit".
    bool handle(const std::string& line);

    void dalClientDidStart(const UuidBytes& client) override;
    void dalClientDidStop(const UuidBytes& client, const std::optional<std::string>& processName) override;

private:
    void printPhones(const ConnectionGroup::Cameras& cameras);
    void printStatus();
    void send(const std::string& deviceID, const std::string& what);

    NetworkServerManager& manager_;
    SorvenNotificationCenter& notificationCenter_;
    CancellableSet subscriptions_;
};

}  // namespace sorven::tools
