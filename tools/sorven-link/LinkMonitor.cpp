/*
 * Reports what the link server does as JSON lines and carries out text commands against it. start
 * subscribes to the manager's publishers and registers for camera client notifications; from then
 * on each event is turned into one line by a sink or an observer method. handle takes one command
 * line and either prints a status snapshot or sends a message to a device. stop undoes both kinds
 * of registration.
 */
#include "LinkMonitor.h"

#include <sstream>

#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "tools/console/JsonLines.h"

namespace sorven::tools {

namespace {

// A null link falls through both casts and gives "other", since dynamic_cast of a null pointer
// yields null.
const char* linkKind(const NetworkConnection* link) {
    if (dynamic_cast<const USBNetworkConnection*>(link)) return "usb";
    if (dynamic_cast<const TCPNetworkConnection*>(link)) return "tcp";
    return "other";
}

// Gives an empty object when there is no message, otherwise at least its kind.
nlohmann::json messageJson(const std::optional<SorvenMessage>& message) {
    nlohmann::json out = nlohmann::json::object();
    if (!message) return out;
    out["kind"] = std::string(caseName(sorvenMessageType(*message)));
    std::visit(
        [&out](const auto& record) {
            using T = std::decay_t<decltype(record)>;
            // Chosen by shape, not by type: a record with a sequence number and sized data is
            // reported by its byte count, so the payload itself stays out of the output. A device
            // record adds its id, and other records add nothing to the kind.
            if constexpr (requires {
                              record.sequenceNumber;
                              record.data.size();
                          }) {
                out["sequenceNumber"] = record.sequenceNumber;
                out["bytes"] = record.data.size();
            } else if constexpr (std::is_same_v<T, std::shared_ptr<NetworkDevice>>) {
                if (record) out["deviceID"] = record->deviceID();
            }
        },
        *message);
    return out;
}

}  // namespace

LinkMonitor::LinkMonitor(NetworkServerManager& manager, SorvenNotificationCenter& notificationCenter)
    : manager_(manager), notificationCenter_(notificationCenter) {}

// The sinks hold a plain pointer to this object, so they must be cancelled before it goes away,
// even if stop was not called.
LinkMonitor::~LinkMonitor() { subscriptions_.cancelAll(); }

void LinkMonitor::start() {
    auto& out = JsonLines::shared();
    auto& group = manager_.connectionGroup();
    // dropFirst swallows the first value delivered, so a "phones" line is printed from the second
    // one on. The camera client list below is treated the same way.
    subscriptions_.insert(group.connectedCamerasPublisher().dropFirst().sink(
        [this](const ConnectionGroup::Cameras& cameras) { printPhones(cameras); }));
    subscriptions_.insert(manager_.deviceConnectedPublisher().sink([&out](const std::optional<std::string>& id) {
        if (id) out.print("registered", {{"deviceID", *id}});
    }));
    subscriptions_.insert(
        manager_.receivedMessagePublisher().sink([&out](const std::optional<IdentifiableNetworkMessage>& message) {
            if (!message) return;
            out.print("message", {{"connectionID", message->connectionID},
                                  {"deviceID", message->deviceID},
                                  {"message", messageJson(message->message)}});
        }));
    subscriptions_.insert(manager_.wirelessListener().localEndpointNamePublisher().sink(
        [this, &out](const std::optional<std::string>& name) {
            // Without a known port this line shows 0, whereas the "listener" line below leaves the
            // field out.
            if (name)
                out.print("serviceName", {{"name", *name}, {"port", manager_.wirelessListener().port().value_or(0)}});
        }));
    subscriptions_.insert(manager_.wirelessListener().listenerStatePublisher().sink(
        [this, &out](const std::optional<ListenerState>& state) {
            if (!state) return;
            nlohmann::json fields = {{"state", state->description()}};
            if (auto port = manager_.wirelessListener().port()) fields["port"] = *port;
            out.print("listener", fields);
        }));
    subscriptions_.insert(manager_.dalListener().connectionsPublisher().dropFirst().sink(
        [&out](const UnixSocketListener::Connections& clients) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& [uuid, client] : clients)
                list.push_back({{"client", uuidToString(uuid)},
                                {"processName", client->processName().value_or("")},
                                {"running", client->isRunning()}});
            out.print("cameraClients", {{"clients", list}});
        }));
    // shared_from_this needs a shared_ptr that already owns the monitor, so this is done here and
    // not in the constructor. Calling start on a monitor that is not held that way throws
    // std::bad_weak_ptr.
    notificationCenter_.registerObserver<DALChanges>(shared_from_this());
}

void LinkMonitor::stop() {
    notificationCenter_.unregisterObserver<DALChanges>(this);
    subscriptions_.cancelAll();
}

void LinkMonitor::dalClientDidStart(const UuidBytes& client) {
    JsonLines::shared().print("cameraClientStarted", {{"client", uuidToString(client)}});
}

void LinkMonitor::dalClientDidStop(const UuidBytes& client, const std::optional<std::string>& processName) {
    JsonLines::shared().print("cameraClientStopped",
                              {{"client", uuidToString(client)}, {"processName", processName.value_or("")}});
}

void LinkMonitor::printPhones(const ConnectionGroup::Cameras& cameras) {
    // The links are fetched separately from the cameras passed in, so the two can differ: a camera
    // whose connection id is no longer among the links is shown as "gone". Holding them in one
    // local also keeps find and end on the same container.
    auto links = manager_.connectionGroup().connections();
    nlohmann::json phones = nlohmann::json::array();
    for (const auto& [id, camera] : cameras) {
        auto link = links.find(id);
        auto& device = camera.networkDevice();
        phones.push_back({{"connectionID", id},
                          {"deviceID", camera.id()},
                          {"deviceName", device ? device->deviceName() : ""},
                          {"link", link == links.end() ? "gone" : linkKind(link->second.get())}});
    }
    JsonLines::shared().print("phones", {{"phones", phones}});
}

void LinkMonitor::printStatus() {
    auto links = manager_.connectionGroup().connections();
    auto cameras = manager_.connectionGroup().connectedCameras();
    std::size_t usb = 0, tcp = 0;
    // Each link that is not USB is counted as tcp, including kind "other", so the two counts add
    // up to "links": one USB link among three gives 1 and 2. The conversion to std::string makes
    // this compare text and not pointers.
    for (const auto& [id, link] : links) (std::string(linkKind(link.get())) == "usb" ? usb : tcp) += 1;
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : manager_.wiredBrowser().discoveredDevices()) devices.push_back(device.deviceID);
    JsonLines::shared().print("status", {{"links", links.size()},
                                         {"usbLinks", usb},
                                         {"tcpLinks", tcp},
                                         {"registered", cameras.size()},
                                         {"usbDevices", devices},
                                         {"cameraClients", manager_.dalListener().connections().size()}});
}

void LinkMonitor::send(const std::string& deviceID, const std::string& what) {
    // Stays empty for a word not listed below, and then an error line is printed and nothing is
    // sent. A missing word means "blur", so "send ID" alone turns blur on.
    std::optional<SorvenMessage> message;
    if (what.empty() || what == "blur")
        message = ClientVideoPipelineSettings(true);
    else if (what == "no-blur")
        message = ClientVideoPipelineSettings(false);
    else if (what == "request-device")
        message = RequestNetworkDevice{};
    else if (what == "sync-settings")
        message = GeneralSettings(std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!message) {
        JsonLines::shared().print("error", {{"message", "cannot send " + what}});
        return;
    }
    // Only the id is filled in; the name is left empty, because the device here serves just to
    // address the message.
    auto device = NetworkDevice::make(deviceID, "", nullptr);
    // The id is captured by value, so the callback does not depend on this call's arguments still
    // existing. A "sent" line is printed for success and failure alike, with a null "error" on
    // success.
    manager_.send(std::move(*message), *device, [deviceID](const std::optional<NetworkError>& error) {
        nlohmann::json fields = {{"deviceID", deviceID}};
        fields["error"] = error ? nlohmann::json(error->description()) : nlohmann::json(nullptr);
        JsonLines::shared().print("sent", fields);
    });
}

// Returns false only for "quit", which tells the caller to stop reading; a blank line, an unknown
// command or a bad "send" still returns true. Words are split at whitespace, and surplus ones are
// ignored.
bool LinkMonitor::handle(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty()) return true;
    if (command == "quit") return false;
    if (command == "status") {
        printStatus();
    } else if (command == "send") {
        std::string deviceID, what;
        words >> deviceID >> what;
        if (deviceID.empty()) {
            JsonLines::shared().print("error", {{"message", "send needs a device id"}});
            return true;
        }
        send(deviceID, what);
    } else {
        JsonLines::shared().print("error", {{"message", "unknown command: " + command}});
    }
    return true;
}

}  // namespace sorven::tools
