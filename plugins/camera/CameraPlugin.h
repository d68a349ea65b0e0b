// The plug-in as its host reaches it: the interface table (built once), the
// reference the factory hands out, the host's services, the main queue (a
// thread of the plug-in's own: no host pumps it) and the object creation and
// publication of InitializeWithObjectID. One per process; the table may be
// called from any host thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/platform/ThreadQueue.h"
#include "plugins/camera/Device.h"
#include "plugins/camera/Plugin.h"
#include "plugins/camera/Stream.h"
#include "plugins/camera/interface/SorvenCameraPlugin.h"

namespace sorven::camera {

class CameraPlugin {
public:
    static CameraPlugin& shared();

    SorvenCameraPluginRef ref() const { return &interfacePointer_; }

    std::int32_t initializeWithObjectID(SorvenCameraHostRef host, std::uint32_t objectID);
    ThreadQueue& mainQueue() { return mainQueue_; }
    std::string clientProcessName() const;

private:
    CameraPlugin();
    StreamEnvironment streamEnvironment();

    const SorvenCameraPluginInterface* interfacePointer_;
    std::atomic<SorvenCameraHostRef> host_{nullptr};
    ThreadQueue mainQueue_{"co.sorven.dal.main"};
};

// The table's entries, in table order.
const SorvenCameraPluginInterface& pluginInterface();

}  // namespace sorven::camera
