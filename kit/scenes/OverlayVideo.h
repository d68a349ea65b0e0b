// A placeholder layer kind that nothing draws; kept so that scenes holding
// one read and write unchanged.
//
// JSON key: "dummy" (text), always written and required.
#pragma once

#include <memory>
#include <string>

#include "kit/platform/Mutex.h"
#include "kit/scenes/Overlay.h"

namespace sorven {

class OverlayVideo final : public Overlay {
public:
    // A fresh id and an empty placeholder value.
    OverlayVideo() : Overlay(OverlayType::video, makeUuidBytes()) {}
    OverlayVideo(const UuidBytes& id, std::string dummy) : Overlay(OverlayType::video, id), dummy_(std::move(dummy)) {}

    std::string dummy() const;
    void setDummy(std::string dummy);

    // Always the video kind's icon.
    SceneImages::ImagePtr getIcon() const { return type().iconOn(); }

    // A fresh id; the placeholder value is not copied.
    std::shared_ptr<Overlay> copy() const override { return std::make_shared<OverlayVideo>(); }
    void encode(nlohmann::json& object) const override;
    // Throws JsonDecodingError.
    static std::shared_ptr<OverlayVideo> decode(const JsonReader& reader);

private:
    mutable Mutex mutex_;
    std::string dummy_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
