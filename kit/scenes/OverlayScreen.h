// The screen layer: which display or window a scene shares.
//
// JSON key: "source" (the ScreenCaptureSessionInputType object), always
// written and required.
#pragma once

#include <memory>

#include "kit/platform/Mutex.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/scenes/Overlay.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {

class OverlayScreen final : public Overlay {
public:
    // A fresh id.
    explicit OverlayScreen(ScreenCaptureSessionInputType source = ScreenCaptureSessionInputType::none());
    // A layer read from JSON keeps its id.
    OverlayScreen(const UuidBytes& id, ScreenCaptureSessionInputType source)
        : Overlay(OverlayType::screen, id), source_(std::move(source)) {}

    ScreenCaptureSessionInputType source() const;
    void setSource(ScreenCaptureSessionInputType source);

    // Whether the display or window is among those `browser` lists now;
    // false for none.
    bool isSourceAvailable(const DisplaysAndWindowsBrowsing& browser) const;
    // The screen kind's icon, crossed out while the source is unavailable.
    SceneImages::ImagePtr getIcon(const DisplaysAndWindowsBrowsing& browser) const;

    std::shared_ptr<Overlay> copy() const override { return copyLayer(); }
    // The same source under a fresh id.
    std::shared_ptr<OverlayScreen> copyLayer() const;
    void encode(nlohmann::json& object) const override;
    // Throws JsonDecodingError.
    static std::shared_ptr<OverlayScreen> decode(const JsonReader& reader);

private:
    mutable Mutex mutex_;
    ScreenCaptureSessionInputType source_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
