// A text placed on the output frame. Two text layers are equal when their
// fourteen stored fields are (the id does not count), so a copy equals its
// source and both share one texture in the compositor's cache, which keys
// on `content()`.
//
// JSON: every field is written, null when absent; a missing key or null
// reads as absent. "position" is the Quad object or a legacy pixel
// rectangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Quad.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/Overlay.h"
#include "kit/scenes/SceneImages.h"

namespace sorven {

class OverlayText final : public Overlay {
public:
    struct Content {
        std::optional<std::string> text;
        // Looked up by the renderer; the face chosen when it exists.
        std::optional<std::string> fontName;
        std::optional<double> fontSize;
        // 0xRRGGBB; bits above 23 are ignored when drawn.
        std::optional<std::int64_t> textColor;
        std::optional<Quad> position;
        std::optional<bool> isMasked;
        std::optional<bool> isBold;
        std::optional<bool> isItalic;
        std::optional<bool> isUnderlined;
        // Editor control state, stored and copied but not interpreted here.
        std::optional<double> controlSizeValue;
        std::optional<std::string> controlFontValue;
        std::optional<std::string> controlStyleValue;
        std::optional<double> controlColorValue;
        std::optional<std::string> controlMaskValue;

        friend bool operator==(const Content&, const Content&) = default;
        std::size_t hash() const;
    };

    // A fresh id, every field absent.
    OverlayText() : OverlayText(makeUuidBytes(), Content{}) {}
    OverlayText(const UuidBytes& id, Content content) : Overlay(OverlayType::text, id), content_(std::move(content)) {}

    Content content() const;
    void setContent(Content content);
    // Changes several fields at once; `change` must not call back into the layer.
    void update(const std::function<void(Content&)>& change);

    // "OverlayText<"text">", "OverlayText<"???">" without a text.
    std::string description() const;
    // Always the text kind's icon.
    SceneImages::ImagePtr getIcon() const { return type().iconOn(); }

    bool isEqual(const Overlay& other) const override;
    std::size_t hashValue() const { return content().hash(); }
    friend bool operator==(const OverlayText& a, const OverlayText& b) { return a.content() == b.content(); }

    std::shared_ptr<Overlay> copy() const override { return copyLayer(); }
    // The fourteen fields under a fresh id.
    std::shared_ptr<OverlayText> copyLayer() const;
    void encode(nlohmann::json& object) const override;
    // Throws JsonDecodingError.
    static std::shared_ptr<OverlayText> decode(const JsonReader& reader);

private:
    mutable Mutex mutex_;
    Content content_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven

template <>
struct std::hash<sorven::OverlayText::Content> {
    std::size_t operator()(const sorven::OverlayText::Content& content) const noexcept { return content.hash(); }
};
