/*
 * Runs a loop of daemon sessions on one queue: open a socket, send Listen, read frames until an
 * error, then wait and open another. The socket held in `session_` is the identity of the current
 * session, and callbacks that carry an older one are dropped. `mutex_` guards the state shared
 * with other threads and is released before subscribers are told, so a handler may call back into
 * the browser.
 */
#include "kit/link/usbmux/USBDeviceBrowser.h"

#include "kit/platform/Check.h"

#include <variant>

#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/link/usbmux/UsbmuxdReply.h"
#include "kit/link/usbmux/UsbmuxdRequest.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/SystemLog.h"
#include "kit/platform/reactive/HandlerSink.h"

namespace sorven {

namespace {
// Joins several lambdas into one callable, so that `std::visit` picks the one whose parameter
// matches the reply.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::shared_ptr<USBDeviceBrowser> USBDeviceBrowser::create(UnfinishedBodyBudget& bodyBudget) {
    return create(bodyBudget, Options{});
}

std::shared_ptr<USBDeviceBrowser> USBDeviceBrowser::create(UnfinishedBodyBudget& bodyBudget, Options options) {
    if (options.socketPath.empty()) options.socketPath = UsbmuxdEndpoint::path();
    return std::shared_ptr<USBDeviceBrowser>(new USBDeviceBrowser(bodyBudget, std::move(options)));
}

USBDeviceBrowser::USBDeviceBrowser(UnfinishedBodyBudget& bodyBudget, Options options)
    : bodyBudget_(bodyBudget), options_(std::move(options)) {}

USBDeviceBrowser::~USBDeviceBrowser() {
    // The socket's pending read would otherwise keep the session open.
    if (session_) session_->cancel();
    // The delayed task holds the browser only weakly, so even one that still runs finds nothing to
    // reopen.
    if (retry_) retry_->cancel();
}

void USBDeviceBrowser::start(std::shared_ptr<Executor> queue) {
    {
        MutexLock lock(mutex_);
        // `queue_` is set once and never cleared, so a second start does nothing, and neither does
        // one after `cancel()`.
        if (queue_ || state_.kind == State::Kind::cancelled) return;
        queue_ = queue;
    }
    // Callbacks hold the browser weakly; a strong reference kept by the queue or a socket would
    // keep it alive after its owner let go.
    queue->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->openSession();
    });
}

void USBDeviceBrowser::openSession() {
    std::shared_ptr<UsbmuxdSocket> session;
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        // A retry may fire after `cancel()`; checking and setting `session_` under one lock also
        // rules out two sessions at once.
        if (state_.kind == State::Kind::cancelled || session_) return;
        session_ = session = UsbmuxdSocket::toDaemon(options_.socketPath, bodyBudget_);
        queue = queue_;
    }
    // The callback carries its own socket so that `sessionStarted` can tell this attempt from a
    // later one.
    session->start(queue, [weak = weak_from_this(), session](std::error_code error) {
        if (auto self = weak.lock()) self->sessionStarted(session, error);
    });
}

// Turns false as soon as `sessionFailed` or `cancel` clears `session_`, which makes late callbacks
// of that socket harmless.
bool USBDeviceBrowser::isCurrent(const std::shared_ptr<UsbmuxdSocket>& session) const {
    MutexLock lock(mutex_);
    return session_ == session && state_.kind != State::Kind::cancelled;
}

void USBDeviceBrowser::sessionStarted(const std::shared_ptr<UsbmuxdSocket>& session, std::error_code error) {
    checkOnQueue();
    if (!isCurrent(session)) return;
    if (error) return sessionFailed(session, error);
    // Reading begins before Listen is sent, so the daemon's answer finds a reader waiting.
    receiveNext(session);
    session->send({ByteBuffer(UsbmuxdRequest::listen())}, [weak = weak_from_this(), session](std::error_code error) {
        auto self = weak.lock();
        if (self && error) self->sessionFailed(session, error);
    });
}

void USBDeviceBrowser::receiveNext(const std::shared_ptr<UsbmuxdSocket>& session) {
    session->receive([weak = weak_from_this(), session](std::optional<ByteBuffer> frame, std::error_code error) {
        auto self = weak.lock();
        if (!self || !self->isCurrent(session)) return;
        // A frame and an error can arrive in one call; the frame is handled first so that its news
        // is not lost.
        if (frame) self->handleFrame(session, frame->span());
        if (error) return self->sessionFailed(session, error);
        // Handling the frame may have ended the session, through a refused Listen or a handler
        // that cancels, so this is checked again before reading on.
        if (self->isCurrent(session)) self->receiveNext(session);
    });
}

void USBDeviceBrowser::handleFrame(const std::shared_ptr<UsbmuxdSocket>& session, std::span<const std::uint8_t> frame) {
    checkOnQueue();
    auto reply = UsbmuxdReply::parse(frame);
    // A frame that cannot be parsed is skipped and the session goes on.
    if (!reply) return;
    std::visit(Overloaded{
                   [&](const UsbmuxdReply::Result& result) {
                       // A refused Listen is treated like a lost connection: reported once, then
                       // retried.
                       if (result.outcome) return sessionFailed(session, result.outcome);
                       // The daemon announces every attached device after a
                       // Listen; what an earlier session reported is stale.
                       if (!discoveredDevices().empty()) changeDevices([](auto& devices) { devices.clear(); });
                       // Comes after the clearing, so whoever hears `browsing` no longer finds
                       // devices of an earlier session.
                       setState(State::browsing());
                   },
                   [&](const UsbmuxdReply::Attached& attached) {
                       if (!attached.device) {
                           SystemLog::warning(
                               "USBDeviceBrowser:receiveMessage() -- Attached device properties not recognized");
                           return;
                       }
                       changeDevices([&](auto& devices) { devices.insert(*attached.device); });
                   },
                   [&](const UsbmuxdReply::Detached& detached) {
                       if (!detached.deviceID) {
                           SystemLog::warning("USBDeviceBrowser:receiveMessage() -- Detached device ID not found");
                           return;
                       }
                       changeDevices([&](auto& devices) {
                           // Entries differ by every property, so one number can have several. If
                           // device 5 was reported at two speeds, the set holds two entries and a
                           // single Detached for 5 removes both.
                           std::erase_if(devices, [&](const USBDevice& d) { return d.deviceID == *detached.deviceID; });
                       });
                   },
               },
               reply->message);
}

void USBDeviceBrowser::sessionFailed(const std::shared_ptr<UsbmuxdSocket>& session, std::error_code error) {
    bool report = false;
    std::shared_ptr<Executor> queue;
    std::shared_ptr<CancelFlag> retry;
    {
        MutexLock lock(mutex_);
        // A failed send and a failed read can both report the same loss; the first clears
        // `session_` and the second stops here.
        if (session_ != session || state_.kind == State::Kind::cancelled) return;
        session_.reset();
        // A retry that fails again keeps the failure already reported.
        report = state_.kind != State::Kind::failed;
        queue = queue_;
        // Each wait gets its own flag, stored so that `cancel()` and the destructor can stop it.
        retry_ = retry = std::make_shared<CancelFlag>();
    }
    // Follows the clearing of `session_`, so callbacks set off by closing the socket no longer
    // count as current.
    session->cancel();
    if (report) setState(State::failed(error));
    // A handler may have cancelled the browser during the report above; `retry` is then already
    // cancelled, and `openSession` would return as well.
    queue->postAfter(
        options_.retryInterval,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->openSession();
        },
        retry);
}

void USBDeviceBrowser::cancel() {
    std::shared_ptr<UsbmuxdSocket> session;
    std::shared_ptr<CancelFlag> retry;
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        // Set under the same lock that takes the session: `openSession` either ran before and its
        // socket is closed below, or it sees `cancelled` and opens none.
        state_ = State::cancelled();
        session = std::exchange(session_, nullptr);
        retry = retry_;
        queue = queue_;
    }
    if (session) session->cancel();
    if (retry) retry->cancel();
    // Sends to the stream directly, because `setState` returns early once the state is
    // `cancelled`.
    auto announce = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->states_.send(State::cancelled());
    };
    // Runs at once when already on the queue, or before `start`, when there is no queue to post
    // to.
    if (queue && !queue->isCurrent()) {
        queue->post(std::move(announce));
    } else {
        announce();
    }
}

void USBDeviceBrowser::setState(State state) {
    {
        MutexLock lock(mutex_);
        // `cancelled` is final: a result or failure that comes later is neither stored nor
        // reported.
        if (state_.kind == State::Kind::cancelled) return;
        state_ = state;
    }
    states_.send(state);
}

// `change` runs with `mutex_` held and should touch only the set it is given. Subscribers get a
// copy taken under the same lock, even when the change had no effect.
void USBDeviceBrowser::changeDevices(const std::function<void(std::set<USBDevice>&)>& change) {
    std::set<USBDevice> devices;
    {
        MutexLock lock(mutex_);
        change(devices_);
        devices = devices_;
    }
    devicesChanges_.send(devices);
}

USBDeviceBrowser::State USBDeviceBrowser::state() const {
    MutexLock lock(mutex_);
    return state_;
}

std::set<USBDevice> USBDeviceBrowser::discoveredDevices() const {
    MutexLock lock(mutex_);
    return devices_;
}

void USBDeviceBrowser::setStateUpdateHandler(StateUpdateHandler handler) {
    // Keys 0 and 1 in `handlers_` keep the two callbacks apart, so replacing one leaves the other
    // in place.
    setHandler(handlers_, 0, states_, std::move(handler));
}

void USBDeviceBrowser::setDiscoveredDevicesChangedHandler(DevicesChangedHandler handler) {
    setHandler(handlers_, 1, devicesChanges_, std::move(handler));
}

void USBDeviceBrowser::checkOnQueue() const {
#if SORVEN_DCHECK_IS_ON
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        queue = queue_;
    }
    // Before `start` there is no queue to compare with, so the check passes.
    if (queue) SORVEN_DCHECK_RUN_ON(*queue);
#endif
}

}  // namespace sorven
