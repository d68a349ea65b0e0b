// What the scene strip and the source drawers read of the running system:
// the open project and the timeline's state, the player's clip, the video
// router's pictures, the linked phones, the shareable screens. The application fills it from the
// process's components (CompositionServices.h); tests fill it with their own.
//
// The publishers may deliver on any thread; the views hop to their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Size.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"

namespace sorven::composition {

struct CompositionEnvironment {
    // The GUI thread's executor: the strip's timer and every hop run there.
    Executor* main = nullptr;
    // The displays and windows open now (whether a screen scene's source is
    // there); null: nothing shareable.
    const DisplaysAndWindowsBrowsing* screens = nullptr;

    std::function<std::shared_ptr<Timeline>()> currentTimeline;
    std::function<TimelineState()> timelineState;
    // Each state as it is announced (before it is stored).
    AnyPublisher<TimelineState> timelineStates = AnyPublisher<TimelineState>::never();
    std::function<std::optional<UuidBytes>()> playerClipID;
    // Each new clip id as it is announced, before the player stores it.
    AnyPublisher<std::optional<UuidBytes>> playerClipIDs = AnyPublisher<std::optional<UuidBytes>>::never();
    std::function<bool()> isSkimming;
    std::function<void()> saveCurrentTimeline;
    // Puts the clip's recording of that scene in place; unset while the
    // application has no timeline view to do it.
    std::function<void(const UuidBytes& sceneID, const std::string& title, const ClipPtr& clip)> swapClipSource;

    AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>> sceneVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>>::never();
    AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>> rawVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>>::never();
    AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>> networkVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>>::never();
    std::function<void(Size<std::int64_t>)> setScenePreviewSize;

    AnyPublisher<ConnectionGroup::Cameras> connectedCameras = AnyPublisher<ConnectionGroup::Cameras>::never();
    std::function<bool(const NetworkDevice&)> isConnectedOverUSB;
};

}  // namespace sorven::composition
