/*
 * Binds the strip's environment to the engine's components. State is offered in two ways:
 * functions that ask a component at the moment of the call, and publishers fetched once here for
 * the views to subscribe to later. The functions hold plain references, so the environment does
 * not keep the engine alive.
 */
#include "app/composition/CompositionServices.h"

#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::composition {

std::shared_ptr<CompositionEnvironment> standardCompositionEnvironment(Engine& engine, Executor& main) {
    auto e = std::make_shared<CompositionEnvironment>();
    auto& timelines = engine.timelines();
    auto& router = engine.videoRouter();
    auto& server = engine.links();
    e->main = &main;
    e->screens = &engine.displays();
    // `timelines` is itself a reference, so the capture refers to the manager, not to a local of
    // this function that ends with the return.
    e->currentTimeline = [&timelines] { return timelines.currentTimeline(); };
    e->timelineState = [&timelines] { return timelines.state(); };
    e->timelineStates = timelines.statePublisher();
    e->playerClipID = [&timelines] { return timelines.player().currentClipID(); };
    e->playerClipIDs = timelines.player().currentClipIDPublisher();
    e->isSkimming = [&timelines] { return timelines.isSkimming(); };
    e->saveCurrentTimeline = [&timelines] { timelines.saveCurrentTimeline(); };
    e->sceneVideoOutputs = router.sceneVideoOutputsPublisher();
    e->rawVideoOutputs = router.rawVideoOutputsPublisher();
    e->networkVideoOutputs = router.networkVideoOutputsPublisher();
    e->setScenePreviewSize = [&router](Size<std::int64_t> size) { router.setScenePreviewSize(size); };
    e->connectedCameras = server.connectionGroup().connectedCamerasPublisher();
    e->isConnectedOverUSB = [&server](const NetworkDevice& device) {
        return server.connectionGroup().isNetworkDeviceConnectedOverUSB(device);
    };
    // `swapClipSource` is still empty here, so it must be tested before a call.
    return e;
}

}  // namespace sorven::composition
