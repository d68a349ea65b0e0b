
/*
 * Lists cameras as capture devices, the V4L2 capture nodes first and the fake cameras after them.
 * Change notices from both origins go into one subject, and each request asks both afresh, so no
 * list is kept. The factory functions at the end choose the V4L2 query, which a test can replace
 * for the whole process.
 */
#include "kit/core/Constants.h"
#include "kit/core/VirtualCameraDevice.h"
#include "kit/live/capture/CameraDiscovery.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

class V4l2CameraDiscovery final : public CameraDiscovery {
public:
    V4l2CameraDiscovery(std::shared_ptr<V4l2DeviceQuery> query, const FakeCameras& fakeCameras)
        : query_(std::move(query)),
          fakeCameras_(fakeCameras),
          cardPrefix_(Constants::conditionalConstants().DALprefix),
          virtualCameraID_(Constants::conditionalConstants().DALuniqueID) {
        // The 1 carries no detail about what changed; a receiver has to call devices() again.
        auto notice = [this](const auto&) { changes_.send(1); };
        nodeChanges_ = query_->changes().sink(notice);
        fakeChanges_ = fakeCameras_.changes().sink(notice);
    }

    ~V4l2CameraDiscovery() override {
        // Both callbacks reach changes_ through this, so the subscriptions end before any member
        // is destroyed.
        nodeChanges_.cancel();
        fakeChanges_.cancel();
    }

    std::vector<CaptureDevice> devices() override {
        std::vector<CaptureDevice> devices;
        for (const auto& node : query_->nodes())
            if (node.isCapture) devices.push_back(cameraOf(node));
        for (auto& fake : fakeCameras_.devices()) devices.push_back(std::move(fake));
        return devices;
    }

    AnyPublisher<int> changes() override { return changes_.eraseToAnyPublisher(); }

private:
    // The virtual camera's loopback gets its fixed id; any other node combines key and index, so
    // key abc with index 0 becomes v4l2:abc:0. The index keeps nodes that share a key apart. The
    // device path is not part of the id, so a new path alone does not make a new camera.
    CaptureDevice cameraOf(const V4l2Node& node) const {
        CaptureDevice camera;
        // The loopback device the camera host writes the program picture to
        // reads like any camera; it is the virtual camera, under its id.
        if (VirtualCameraDevice::isVirtualCameraLoopback(node.driver, node.card, cardPrefix_))
            camera.uniqueID = virtualCameraID_;
        else
            camera.uniqueID = "v4l2:" + node.stableKey + ":" + node.index;
        camera.localizedName = node.name.empty() ? node.card : node.name;
        camera.modelID = node.model;
        camera.backend = CaptureDevice::Backend::v4l2;
        camera.nodePath = node.nodePath;
        return camera;
    }

    const std::shared_ptr<V4l2DeviceQuery> query_;
    // Held by reference: the fake cameras must outlive this discovery.
    const FakeCameras& fakeCameras_;
    const std::string cardPrefix_;
    const std::string virtualCameraID_;
    PassthroughSubject<int> changes_;
    Cancellable nodeChanges_;
    Cancellable fakeChanges_;
};

}  // namespace

namespace {
Mutex standInMutex;
std::shared_ptr<V4l2DeviceQuery> standInQuery SORVEN_GUARDED_BY(standInMutex);
}  // namespace

// Affects later system() calls only; a discovery already made keeps its query. Passing null brings
// back the system's own query.
void CameraDiscovery::replaceV4l2QueryForTesting(std::shared_ptr<V4l2DeviceQuery> query) {
    MutexLock lock(standInMutex);
    standInQuery = std::move(query);
}

std::shared_ptr<CameraDiscovery> CameraDiscovery::system(const FakeCameras& fakeCameras) {
    std::shared_ptr<V4l2DeviceQuery> query;
    {
        MutexLock lock(standInMutex);
        // Copied under the lock, so the discovery itself is built without holding it.
        query = standInQuery;
    }
    return v4l2(query ? std::move(query) : V4l2DeviceQuery::system(), fakeCameras);
}

std::shared_ptr<CameraDiscovery> CameraDiscovery::v4l2(std::shared_ptr<V4l2DeviceQuery> query,
                                                       const FakeCameras& fakeCameras) {
    return std::make_shared<V4l2CameraDiscovery>(std::move(query), fakeCameras);
}

}  // namespace sorven
