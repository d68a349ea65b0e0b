/*
 * The constructor turns two publishers into one subscription: both lists hop to the executor, are
 * joined by combineLatest, wait out the debounce and reach the store as one flat list built by
 * cameraIDs. Nothing is stored until both publishers have delivered a list once.
 */
#include "app/model/shell/CameraHistory.h"

#include <tuple>

#include "kit/platform/reactive/CombineLatest.h"
#include "kit/scenes/Camera.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::shell {

CameraHistory::CameraHistory(AnyPublisher<CaptureDeviceList> videoInputs, AnyPublisher<ConnectionGroup::Cameras> phones,
                             Executor& executor, Store store) {
    if (!store) store = [](const std::vector<std::string>& ids) { PersistentSettings::updateAvailableCameras(ids); };
    // Each list is read after its owner stored it, hence the hop first.
    auto local = excludingAllSorvenDALs(videoInputs).receiveOn(executor);
    auto connected = phones.receiveOn(executor);
    subscription_ =
        combineLatest(local, connected)
            .debounce(debounceInterval, executor)
            .sink([store = std::move(store)](const std::tuple<CaptureDeviceList, ConnectionGroup::Cameras>& lists) {
                // The store lives in the sink itself, so this callback needs nothing from the
                // CameraHistory object.
                store(cameraIDs(std::get<0>(lists), std::get<1>(lists)));
            });
}

std::vector<std::string> CameraHistory::cameraIDs(const CaptureDeviceList& devices,
                                                  const ConnectionGroup::Cameras& phones) {
    std::vector<std::string> ids;
    ids.reserve(devices.size() + phones.size());
    // Device identifiers go through Camera, so that both halves of the list hold the ids Camera
    // gives out.
    for (const auto& device : devices) ids.push_back(Camera::avCamera(device.uniqueID).id());
    for (const auto& [link, camera] : phones) ids.push_back(camera.id());
    return ids;
}

}  // namespace sorven::shell
