// A still image placed on the output frame. Two image layers are equal when
// their stored fields are (id and the loaded picture do not count), so a
// copy equals its source and both share one texture in the compositor's
// cache, which keys on `content()`.
//
// JSON keys: "imageName", "opacity", "isMasked", "controlRatioValue",
// "controlOpacityValue", "controlMaskValue" (written as null when absent;
// missing or null read as absent) and "position" (required: the Quad object,
// or a legacy pixel rectangle).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Quad.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/Overlay.h"
#include "kit/scenes/SceneImages.h"

namespace sorven {

class OverlayImage final : public Overlay {
public:
    struct Content {
        // The file name; the project resolves it to a file.
        std::optional<std::string> imageName;
        // 0 to 1; absent draws as 1.
        std::optional<double> opacity;
        // Corners on the output frame, normalised to -1...1.
        Quad position;
        // Drawn behind the person (masked by the person segmentation).
        std::optional<bool> isMasked;
        // Editor control state, stored and copied but not interpreted here.
        std::optional<double> controlRatioValue;
        std::optional<double> controlOpacityValue;
        std::optional<std::string> controlMaskValue;

        friend bool operator==(const Content&, const Content&) = default;
        std::size_t hash() const;
    };

    // A fresh id, every field absent, all four corners at (0, 0).
    OverlayImage() : OverlayImage(makeUuidBytes(), Content{}) {}
    OverlayImage(const UuidBytes& id, Content content)
        : Overlay(OverlayType::image, id), content_(std::move(content)) {}

    Content content() const;
    void setContent(Content content);
    // Changes several fields at once; `change` must not call back into the layer.
    void update(const std::function<void(Content&)>& change);

    // The loaded picture; never stored and never copied.
    SceneImages::ImagePtr image() const;
    void setImage(SceneImages::ImagePtr image);

    // "OverlayImage<name>", "OverlayImage<???>" without a name.
    std::string description() const;
    // The image kind's icon, crossed out while no picture is loaded.
    SceneImages::ImagePtr getIcon() const;

    bool isEqual(const Overlay& other) const override;
    std::size_t hashValue() const { return content().hash(); }
    friend bool operator==(const OverlayImage& a, const OverlayImage& b) { return a.content() == b.content(); }

    std::shared_ptr<Overlay> copy() const override { return copyLayer(); }
    // The stored fields under a fresh id, without the picture.
    std::shared_ptr<OverlayImage> copyLayer() const;
    void encode(nlohmann::json& object) const override;
    // Throws JsonDecodingError.
    static std::shared_ptr<OverlayImage> decode(const JsonReader& reader);

private:
    mutable Mutex mutex_;
    Content content_ SORVEN_GUARDED_BY(mutex_);
    SceneImages::ImagePtr image_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven

template <>
struct std::hash<sorven::OverlayImage::Content> {
    std::size_t operator()(const sorven::OverlayImage::Content& content) const noexcept { return content.hash(); }
};
