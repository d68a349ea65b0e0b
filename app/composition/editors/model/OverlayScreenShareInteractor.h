// The screen-share drawer's link to the engine: the current scene's screen
// source (followed through the open project and its current scene), the
// displays and windows on offer, each source's live pictures, and whether
// every screen session should run while the drawer is shown.
//
// Main loop: its publishers deliver there, except the pictures, which come
// on the thread the capture sessions publish them from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/composition/editors/model/WindowsOrDisplayItem.h"
#include "kit/core/helpers/WindowRecord.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/Timeline.h"

namespace sorven::editors {

using DisplaysAndWindows = std::pair<std::vector<std::uint32_t>, std::vector<WindowRecord>>;

class OverlayScreenShareInteractorInput {
public:
    virtual ~OverlayScreenShareInteractorInput() = default;
    virtual ScreenCaptureSessionInputType currentSceneScreenOverlaySource() const = 0;
    virtual AnyPublisher<ScreenCaptureSessionInputType> currentSceneScreenOverlaySourcePublisher() const = 0;
    // Windows sorted by id (none counts as 0); displays in the browser's
    // order. Nothing before the desktop's first reading.
    virtual AnyPublisher<DisplaysAndWindows> displaysAndWindowsPublisher() const = 0;
    virtual std::optional<AnyPublisher<SampleBuffer>> videoOutputPublisher(
        const ScreenCaptureSessionInputType& source) const = 0;
    virtual void setShouldRunAllScreenSessions(bool run) = 0;
    // The name the desktop gives a display (its output's), when known.
    virtual std::optional<std::string> displayName(std::uint32_t) const { return std::nullopt; }
};

class OverlayScreenShareInteractor final : public OverlayScreenShareInteractorInput {
public:
    struct Environment {
        AnyPublisher<std::shared_ptr<Timeline>> currentTimeline;
        AnyPublisher<std::vector<std::uint32_t>> displays;
        AnyPublisher<std::vector<WindowRecord>> windows;
        // True once the lists above have been read from the desktop; until
        // then they are empty for want of a reading.
        AnyPublisher<bool> listed = AnyPublisher<bool>::just(true);
        // The capture sessions' pictures as (session id, picture), from any thread.
        std::function<AnyPublisher<std::pair<std::string, SampleBuffer>>()> videoOutputs;
        std::function<void(bool)> updateShouldRunAllScreenSessions;
        std::function<std::optional<std::string>(std::uint32_t)> displayName;
        Executor* main = nullptr;
    };

    explicit OverlayScreenShareInteractor(Environment environment);

    ScreenCaptureSessionInputType currentSceneScreenOverlaySource() const override { return source_.get(); }
    AnyPublisher<ScreenCaptureSessionInputType> currentSceneScreenOverlaySourcePublisher() const override {
        return source_.publisher();
    }
    AnyPublisher<DisplaysAndWindows> displaysAndWindowsPublisher() const override;
    std::optional<AnyPublisher<SampleBuffer>> videoOutputPublisher(
        const ScreenCaptureSessionInputType& source) const override;
    void setShouldRunAllScreenSessions(bool run) override;
    std::optional<std::string> displayName(std::uint32_t id) const override {
        return environment_.displayName ? environment_.displayName(id) : std::nullopt;
    }

    void observeBaseLayer(const std::shared_ptr<Scene>& scene);

private:
    void baseLayerChanged(const std::optional<Scene::Layer>& layer);

    Environment environment_;
    Published<ScreenCaptureSessionInputType> source_{ScreenCaptureSessionInputType::none()};
    Cancellable currentSceneCancellable_;
    Cancellable overlayCancellable_;
    CancellableSet cancellables_;
};

}  // namespace sorven::editors
