/*
 * Drives a NetworkClientManager from command lines and reports what it publishes as JSON lines.
 * The constructor sets up the manager, subscribes to it and only then starts the USB listener and
 * the video. Video runs as a chain on its own queue: each tick takes one unit from the source,
 * sends it if there is a link, and posts the next tick. Send completions touch only the shared
 * counters, and the last of them, or the tick that reaches the frame limit, reports the end.
 */
#include "PhoneSimulator.h"

#include <time.h>

#include <sstream>

#include "LoopbackEndpoint.h"
#include "LoopbackResolver.h"
#include "MessageJson.h"
#include "kit/link/bonjour/BonjourServiceResolver.h"
#include "tools/console/JsonLines.h"

namespace sorven::tools {

namespace {

std::shared_ptr<NetworkDevice> makeDevice(const std::string& id, const std::string& name) {
    using Lens = DeviceInformation::CaptureDevice;
    using Type = DeviceInformation::CaptureDeviceType;
    // The selected lens is the same object as the first in the list, not an equal copy. Only the
    // id and name differ between simulated phones.
    auto wide = std::make_shared<Lens>(Type::wide, false, true);
    auto ultraWide = std::make_shared<Lens>(Type::ultraWide, false, true);
    auto information =
        DeviceInformation::make(std::uint32_t{80}, DeviceInformation::BatteryState::charging, std::string("nominal"),
                                wide, std::vector<DeviceInformation::CaptureDevicePtr>{wide, ultraWide});
    return NetworkDevice::make(id, name, std::move(information));
}

// Tells a missing link ("none") from one that exists but has no state yet ("new").
std::string stateText(const std::shared_ptr<NetworkConnection>& link) {
    if (!link) return "none";
    auto state = link->state();
    return state ? state->description() : "new";
}

std::string interfaceText(ConnectionInterface interface) {
    switch (interface) {
        case ConnectionInterface::usb: return "usb";
        case ConnectionInterface::wifi: return "wifi";
        case ConnectionInterface::peerToPeer: return "peerToPeer";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when one is added.
    return "wifi";
}

}  // namespace

PhoneSimulator::PhoneSimulator(Settings settings, UnfinishedBodyBudget& bodyBudget) : settings_(std::move(settings)) {
    if (!settings_.sendTimesPath.empty()) {
        sendTimes_.reset(std::fopen(settings_.sendTimesPath.c_str(), "w"));
        // Line buffering hands each record to the system as it is written, so the file can be
        // followed during a run. A file that cannot be opened is reported and the run goes on
        // without send times.
        if (sendTimes_)
            std::setvbuf(sendTimes_.get(), nullptr, _IOLBF, 0);
        else
            JsonLines::shared().print("error", {{"message", "cannot write " + settings_.sendTimesPath}});
    }
    NetworkClientManager::Options options;
    options.usbPort = settings_.usbPort;
    // A phone on this machine: services count only when reached over
    // loopback, and names resolve only to loopback addresses.
    options.interfaceCheck = [](const NetworkInterface& interface) { return interface.isLoopback(); };
    options.resolver = std::make_shared<LoopbackResolver>(std::make_shared<BonjourServiceResolver>());
    manager_ = NetworkClientManager::make(bodyBudget, std::move(options));
    if (settings_.announce) manager_->registerDevice(makeDevice(settings_.deviceID, settings_.deviceName));
    // Subscribed before the USB listener starts, so nothing from an early tunnel goes unprinted.
    observe();

    if (settings_.usb) {
        if (auto listener = manager_->usbListener()) {
            listener->start(usbQueue_);
            JsonLines::shared().print("usbListening", {{"port", listener->localPort()}});
        } else {
            JsonLines::shared().print("usbUnavailable");
        }
    }
    if (settings_.video) {
        // The start time is set on the video queue, where the ticks read it, so it needs no lock.
        videoQueue_.post([this] {
            videoStart_ = videoQueue_.clock().now();
            scheduleNextFrame();
        });
    }
}

PhoneSimulator::~PhoneSimulator() {
    // Order matters: the flag stops the pending tick, then the empty sync waits for one already
    // running, which still uses this object. The subscriptions, whose sinks hold `this`, end
    // before the links are closed.
    videoTimer_->cancel();
    videoQueue_.sync([] {});
    subscriptions_.cancelAll();
    if (auto listener = manager_->usbListener()) listener->cancel();
    manager_->disconnectAll();
}

void PhoneSimulator::observe() {
    auto& out = JsonLines::shared();
    // dropFirst skips the first value delivered, so only later changes are printed. Capturing
    // `out` by reference outlives this function because it refers to the shared printer, not to a
    // local.
    subscriptions_.insert(manager_->isConnectedPublisher().dropFirst().sink([&out](bool connected) {
        out.print("connected", {{"value", connected}});
    }));
    subscriptions_.insert(
        manager_->receivedMessagePublisher().sink([this, &out](const std::optional<SorvenMessage>& message) {
            if (!message) return;
            // Delivered on the manager queue right after the interface was
            // set for this very message.
            out.print("received",
                      {{"interface", interfaceText(manager_->connectionType())}, {"message", messageJson(*message)}});
        }));
    subscriptions_.insert(manager_->wirelessBrowser().discoveredServicesPublisher().dropFirst().sink(
        [this, &out](const std::vector<NetworkBrowser::Result>& services) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& service : services) list.push_back(service.endpoint.description());
            out.print("discovered", {{"services", list}});
            // An empty list does not use up the one attempt, as the exchange runs only when there
            // is a service. Lists of none, then A, then A and B connect once, to A.
            if (!services.empty() && !browsedOnce_.exchange(true)) manager_->connect(services.front().endpoint);
        }));
}

void PhoneSimulator::connect(const std::string& host, std::uint16_t port) {
    if (!LoopbackResolver::isLoopbackHost(host)) {
        JsonLines::shared().print("error", {{"message", "only loopback addresses are allowed: " + host}});
        return;
    }
    manager_->connect(NetworkEndpoint::hostPort(host == "localhost" ? "127.0.0.1" : host, port));
}

void PhoneSimulator::connectToService(const std::string& name) { manager_->connect(name); }

void PhoneSimulator::browse() {
    // Cleared before browsing starts, so a result that comes at once can still connect.
    browsedOnce_ = false;
    manager_->wirelessBrowser().startBrowsing();
}

void PhoneSimulator::scheduleNextFrame() {
    // The limit counts pictures taken, not sent, so those dropped without a link count too. With a
    // limit of 3 the fourth call stops the chain; it also checks for the end itself, as every send
    // may already have completed.
    if (settings_.frameLimit && framesTaken_ >= *settings_.frameLimit) {
        counts_->limitReached = true;
        counts_->finishIfDone();
        return;
    }
    // Paced from the start time, so a late tick does not delay every later one.
    auto interval = std::chrono::nanoseconds(1'000'000'000 / settings_.framesPerSecond);
    // At 30 frames a second the interval is 33,333,333 ns, so picture 30 is due 999,999,990 ns
    // after the start. A due time already past gives a delay of zero, and the stream catches up.
    auto due = videoStart_ + interval * static_cast<std::int64_t>(framesTaken_);
    auto delay = std::max(Duration::zero(), due - videoQueue_.clock().now());
    videoQueue_.postAfter(
        delay,
        [this] {
            sendFrame();
            scheduleNextFrame();
        },
        videoTimer_);
}

void PhoneSimulator::sendFrame() {
    // Counted before the early returns, so a picture that is missing or dropped still moves the
    // schedule on.
    ++framesTaken_;
    auto unit = settings_.video->next();
    if (!unit) return;
    if (!manager_->isConnected()) return;  // a live camera drops what nobody receives
    // Raised before the send, since a completion may run before send returns and would otherwise
    // take the unsigned count below zero.
    ++counts_->inFlight;
    if (sendTimes_)
        if (const auto number = settings_.video->lastPictureNumber()) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(sendTimes_.get(), "%u %lld\n", *number,
                         static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        }
    // Holds the counters, not `this`. The result is counted before inFlight falls, so whoever sees
    // zero in flight reads full totals.
    auto completion = [counts = counts_](const std::optional<NetworkError>& error) {
        ++(error ? counts->failed : counts->sent);
        --counts->inFlight;
        counts->finishIfDone();
    };
    if (settings_.packedVideo)
        manager_->send(RawHEVCData(std::move(*unit)), completion);
    else
        manager_->send(HEVCData(std::move(*unit)), completion);
    // Once per second's worth of pictures: at 30 a second, on pictures 30, 60 and so on, if they
    // got this far. Sends still in flight are in neither count.
    if (framesTaken_ % static_cast<std::uint64_t>(settings_.framesPerSecond) == 0)
        JsonLines::shared().print("video", {{"sent", counts_->sent.load()}, {"failed", counts_->failed.load()}});
}

void PhoneSimulator::VideoCounts::finishIfDone() {
    // Called from the video queue and from completions, so the exchange lets just one caller
    // print. It comes last so that an early call does not use it up. If one send is open when the
    // limit is reached, the tick returns here and that send's completion prints.
    if (!limitReached || inFlight != 0 || doneReported.exchange(true)) return;
    JsonLines::shared().print("videoDone", {{"sent", sent.load()}, {"failed", failed.load()}});
}

void PhoneSimulator::printStatus() {
    auto tcp = manager_->tcpConnection();
    auto usb = manager_->usbConnection();
    JsonLines::shared().print("status", {{"connected", manager_->isConnected()},
                                         {"tcp", stateText(tcp)},
                                         {"usb", stateText(usb)},
                                         {"usbParked", manager_->pendingUSBConnection() != nullptr},
                                         {"videoSent", counts_->sent.load()},
                                         {"videoFailed", counts_->failed.load()}});
}

bool PhoneSimulator::handle(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty()) return true;
    if (command == "quit") return false;
    if (command == "connect") {
        std::string text, problem;
        words >> text;
        auto endpoint = LoopbackEndpoint::parse(text, problem);
        if (!endpoint) {
            JsonLines::shared().print("error", {{"message", "connect: " + problem}});
            return true;
        }
        connect(endpoint->host, endpoint->port);
    } else if (command == "connect-service") {
        std::string name;
        // Takes the rest of the line, as a service name may contain spaces.
        std::getline(words >> std::ws, name);
        connectToService(name);
    } else if (command == "browse") {
        browse();
    } else if (command == "drop-usb") {
        // The cable is pulled for a moment: the tunnel ends, later ones are welcome.
        if (auto usb = manager_->usbConnection())
            if (auto& tunnel = usb->usbDeviceConnection()) tunnel->cancel();
    } else if (command == "disconnect-all") {
        manager_->disconnectAll();
    } else if (command == "reconnect-usb") {
        manager_->reconnectUSBIfAvailableAndPreviouslyKilled();
    } else if (command == "disconnect-wifi") {
        manager_->disconnectWiFi();
    } else if (command == "status") {
        printStatus();
    } else {
        JsonLines::shared().print("error", {{"message", "unknown command: " + command}});
        return true;
    }
    // Says the command was handed on, not that it had an effect: drop-usb without a tunnel also
    // gets here.
    JsonLines::shared().print("ok", {{"command", command}});
    return true;
}

}  // namespace sorven::tools
