// An overlay of any of the five kinds, for reading and writing: the one
// place where an overlay object's "type" picks the kind. Scenes write their
// layers and base layer through it; so does anything else that stores an
// overlay.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/OverlayVideo.h"

namespace sorven {

class OverlayKind {
public:
    using Value =
        std::variant<std::shared_ptr<OverlayCamera>, std::shared_ptr<OverlayScreen>, std::shared_ptr<OverlayImage>,
                     std::shared_ptr<OverlayText>, std::shared_ptr<OverlayVideo>>;

    // `value` must hold a layer, not null.
    explicit OverlayKind(Value value) : value_(std::move(value)) {}

    // The kind of `overlay` by its class; nothing for null or a class that
    // is none of the five.
    static std::optional<OverlayKind> of(const std::shared_ptr<Overlay>& overlay);

    const Value& kind() const { return value_; }
    // The layer as an Overlay.
    std::shared_ptr<Overlay> value() const;

    nlohmann::json toJson() const;
    // Reads "type" first (missing or unknown fails), then the object as that
    // kind. Throws JsonDecodingError.
    static OverlayKind fromJson(const nlohmann::json& value, const JsonCodingPath& at);

private:
    Value value_;
};

}  // namespace sorven
