// What the application's link manager and the phone side's manager share:
// the media library handle they are given, their serial queue
// ("co.sorven.NetworkManager") and the subscription sets that live as long
// as the manager. Make derived managers through their `make`, as they reach
// themselves weakly from queued work.
#pragma once

#include <memory>

#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/scenes/MediaLibrary.h"

namespace sorven {

class BaseNetworkManager : public std::enable_shared_from_this<BaseNetworkManager> {
public:
    explicit BaseNetworkManager(std::shared_ptr<MediaLibrary> mediaLibrary);
    virtual ~BaseNetworkManager();
    BaseNetworkManager(const BaseNetworkManager&) = delete;
    BaseNetworkManager& operator=(const BaseNetworkManager&) = delete;

    const std::shared_ptr<MediaLibrary>& mediaLibrary() const { return mediaLibrary_; }
    DispatchQueue& managerQueue() const { return *managerQueue_; }

protected:
    // Declared first so it goes last: queued deliveries of the subscriptions
    // below may still point at it while they are being cancelled.
    const std::unique_ptr<DispatchQueue> managerQueue_;
    const std::shared_ptr<MediaLibrary> mediaLibrary_;
    // Subscriptions that live as long as the manager.
    CancellableSet cancellables;
    // Subscriptions to the phone side's current USB link.
    CancellableSet usbSubjectCancellables;
};

}  // namespace sorven
