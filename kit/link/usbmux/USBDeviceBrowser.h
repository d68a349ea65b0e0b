// Keeps a Listen session with the USB multiplexing daemon open and maintains
// the set of devices the daemon reports as attached. It only reports
// devices; tunnels to them are `USBDeviceConnection`s.
//
// On Linux the daemon usually runs only while a device is plugged in, so a
// lost or refused session is retried every `retryInterval` instead of
// ending browsing for good. The first failure is reported; failed retries
// are not, and the next successful Listen reports `browsing` again. A new
// session starts from an empty device set, since the daemon announces every
// attached device again after a Listen.
//
// Every state change, set update and handler call happens on the queue given
// to `start`; `state()` and `discoveredDevices()` may be read from any
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <system_error>

#include "kit/link/usbmux/USBDevice.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class UnfinishedBodyBudget;
class UsbmuxdSocket;

class USBDeviceBrowser : public std::enable_shared_from_this<USBDeviceBrowser> {
public:
    using USBDevice = sorven::USBDevice;

    struct State {
        enum class Kind { failed, setup, browsing, cancelled };
        Kind kind = Kind::setup;
        std::error_code error;  // set in `failed` only

        static State failed(std::error_code error) { return {Kind::failed, error}; }
        static State setup() { return {Kind::setup, {}}; }
        static State browsing() { return {Kind::browsing, {}}; }
        static State cancelled() { return {Kind::cancelled, {}}; }
        bool operator==(const State&) const = default;
    };

    struct Options {
        std::string socketPath;  // empty: `UsbmuxdEndpoint::path()` at creation
        Duration retryInterval = std::chrono::seconds(2);
    };

    using StateUpdateHandler = std::function<void(const State&)>;
    using DevicesChangedHandler = std::function<void(const std::set<USBDevice>&)>;

    // The daemon's large replies draw on `bodyBudget`, which outlives the
    // browser.
    static std::shared_ptr<USBDeviceBrowser> create(UnfinishedBodyBudget& bodyBudget);
    static std::shared_ptr<USBDeviceBrowser> create(UnfinishedBodyBudget& bodyBudget, Options options);
    ~USBDeviceBrowser();
    USBDeviceBrowser(const USBDeviceBrowser&) = delete;
    USBDeviceBrowser& operator=(const USBDeviceBrowser&) = delete;

    // Opens the daemon session; call once.
    void start(std::shared_ptr<Executor> queue);
    // Ends browsing for good: the state becomes `cancelled` whatever it was.
    void cancel();

    State state() const;
    std::set<USBDevice> discoveredDevices() const;
    // Each state and each new set of devices, on the thread that changed it.
    AnyPublisher<State> statePublisher() const { return states_.eraseToAnyPublisher(); }
    AnyPublisher<std::set<USBDevice>> discoveredDevicesChangedPublisher() const {
        return devicesChanges_.eraseToAnyPublisher();
    }
    // The owner's callbacks, kept by name: each a sink on its stream that
    // replaces the previous one (none: drops it).
    void setStateUpdateHandler(StateUpdateHandler handler);
    void setDiscoveredDevicesChangedHandler(DevicesChangedHandler handler);

private:
    USBDeviceBrowser(UnfinishedBodyBudget& bodyBudget, Options options);
    void openSession();
    void sessionStarted(const std::shared_ptr<UsbmuxdSocket>& session, std::error_code error);
    void receiveNext(const std::shared_ptr<UsbmuxdSocket>& session);
    void handleFrame(const std::shared_ptr<UsbmuxdSocket>& session, std::span<const std::uint8_t> frame);
    void sessionFailed(const std::shared_ptr<UsbmuxdSocket>& session, std::error_code error);
    // Debug builds: the caller runs on the queue given to `start`.
    void checkOnQueue() const;
    bool isCurrent(const std::shared_ptr<UsbmuxdSocket>& session) const;
    void setState(State state);
    void changeDevices(const std::function<void(std::set<USBDevice>&)>& change);

    UnfinishedBodyBudget& bodyBudget_;
    const Options options_;
    mutable Mutex mutex_;
    State state_ SORVEN_GUARDED_BY(mutex_);
    std::set<USBDevice> devices_ SORVEN_GUARDED_BY(mutex_);
    PassthroughSubject<State> states_;
    PassthroughSubject<std::set<USBDevice>> devicesChanges_;
    CancellableTable<int> handlers_;
    std::shared_ptr<Executor> queue_ SORVEN_GUARDED_BY(mutex_);
    std::shared_ptr<UsbmuxdSocket> session_ SORVEN_GUARDED_BY(mutex_);
    std::shared_ptr<CancelFlag> retry_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
