/*
 * Creates the manager queue, stores the media library handle, and ends the shared subscriptions
 * while that queue still exists.
 */
#include "kit/link/server/BaseNetworkManager.h"

namespace sorven {

BaseNetworkManager::BaseNetworkManager(std::shared_ptr<MediaLibrary> mediaLibrary)
    : managerQueue_(std::make_unique<DispatchQueue>("co.sorven.NetworkManager")),
      mediaLibrary_(std::move(mediaLibrary)) {}

BaseNetworkManager::~BaseNetworkManager() {
    usbSubjectCancellables.cancelAll();
    cancellables.cancelAll();
}

}  // namespace sorven
