/*
 * Turns a layer pointer into one of five typed alternatives and back, and ties that choice to the
 * "type" key in JSON. Writing visits the held alternative and calls its encode; reading maps the
 * type text to an OverlayType and hands the same reader to that kind's decode.
 */
#include "kit/scenes/OverlayKind.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

using nlohmann::json;

std::optional<OverlayKind> OverlayKind::of(const std::shared_ptr<Overlay>& overlay) {
    // A null overlay fails each cast and so ends in nullopt.
    if (auto camera = std::dynamic_pointer_cast<OverlayCamera>(overlay)) return OverlayKind(std::move(camera));
    if (auto screen = std::dynamic_pointer_cast<OverlayScreen>(overlay)) return OverlayKind(std::move(screen));
    if (auto image = std::dynamic_pointer_cast<OverlayImage>(overlay)) return OverlayKind(std::move(image));
    if (auto text = std::dynamic_pointer_cast<OverlayText>(overlay)) return OverlayKind(std::move(text));
    if (auto video = std::dynamic_pointer_cast<OverlayVideo>(overlay)) return OverlayKind(std::move(video));
    return std::nullopt;
}

std::shared_ptr<Overlay> OverlayKind::value() const {
    // std::visit needs one return type for the five alternatives, hence the explicit conversion to
    // the base pointer.
    return std::visit([](const auto& layer) -> std::shared_ptr<Overlay> { return layer; }, value_);
}

json OverlayKind::toJson() const {
    json object = json::object();
    std::visit([&](const auto& layer) { layer->encode(object); }, value_);
    return object;
}

OverlayKind OverlayKind::fromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    const auto typeText = reader.string("type");
    const auto type = OverlayType::fromRawValue(typeText);
    if (!type)
        throw JsonCodingPath(at, "type")
            .dataCorrupted("Cannot initialize OverlayType from invalid String value " + typeText);
    switch (*type) {
        case OverlayType::camera: return OverlayKind(OverlayCamera::decode(reader));
        case OverlayType::screen: return OverlayKind(OverlayScreen::decode(reader));
        case OverlayType::image: return OverlayKind(OverlayImage::decode(reader));
        case OverlayType::text: return OverlayKind(OverlayText::decode(reader));
        case OverlayType::video: return OverlayKind(OverlayVideo::decode(reader));
    }
    // Reached only when fromRawValue accepts a type that has no case above; a new kind needs a
    // case here and a cast in of().
    throw JsonCodingPath(at, "type").dataCorrupted("Unknown overlay type " + typeText);
}

}  // namespace sorven
