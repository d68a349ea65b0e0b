// The JSON form of a scene.
#include <nlohmann/json.hpp>

#include "kit/core/Log.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/Scene.h"

namespace sorven {

using nlohmann::json;

json Scene::toJson() const {
    json object = json::object();
    {
        // The lock covers just the plain fields, so they form one consistent snapshot. Overlays
        // and base layer are fetched afterwards, so an edit made in between can appear in them.
        MutexLock lock(mutex_);
        object["id"] = uuidToString(id_);
        object["title"] = title_;
        object["isBlurred"] = isBlurred_;
        object["isAutoFraming"] = isAutoFraming_;
        object["autoFrameSettings"] = autoFrameSettings_.toJson();
        object["theme"] = std::string(theme_.rawValue());
    }
    json array = json::array();
    for (const auto& overlay : overlays()) {
        // One unsupported overlay does not fail the scene; the written array is then shorter than
        // the overlay list.
        if (const auto kind = OverlayKind::of(overlay)) {
            array.push_back(kind->toJson());
        } else {
            Log::error("Unsupported overlay type");
        }
    }
    object["overlays"] = std::move(array);
    // Without a base layer the key is left out altogether, which reading takes as no layer.
    if (const auto layer = baseLayer()) {
        if (const auto* camera = layer->cameraLayer()) {
            object["baseLayer"] = OverlayKind(*camera).toJson();
        } else if (const auto* screen = layer->screenLayer()) {
            object["baseLayer"] = OverlayKind(*screen).toJson();
        }
    }
    return object;
}

// Decodes everything into locals and builds the scene last, so a throw midway leaves no
// half-filled scene behind. The order of the reads decides which error is reported when several
// values are bad: with both "id" and "title" wrong, "id" is named.
std::shared_ptr<Scene> Scene::fromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    const auto id = reader.uuid("id");
    auto title = reader.string("title");
    const bool blurred = reader.boolean("isBlurred");
    const bool autoFraming = reader.boolean("isAutoFraming");
    const JsonCodingPath settingsPath(at, "autoFrameSettings");
    const auto settings = AutoFrameSettings::fromJson(reader.require("autoFrameSettings", "Dictionary"), settingsPath);

    // Presentation is read leniently: an unreadable theme is the neutral look.
    Theme theme = Theme::neutral;
    // The string check must come before get_ref, which throws the JSON library's own exception on
    // another type instead of leaving the neutral theme in place.
    if (const json* name = reader.find("theme"); name && name->is_string())
        theme = Theme::fromRawValue(name->get_ref<const std::string&>()).value_or(Theme::neutral);

    const JsonCodingPath overlaysPath(at, "overlays");
    const json& array = reader.require("overlays", "Array");
    // This has to precede the loop: size() of a plain number is 1, so the loop would try to index
    // a value that has no elements.
    if (!array.is_array()) throw overlaysPath.typeMismatch("Array", array);
    OverlayList overlays;
    overlays.reserve(array.size());
    // The index goes into the coding path, so an error in the second overlay points at element 1.
    for (std::size_t i = 0; i < array.size(); ++i)
        overlays.push_back(OverlayKind::fromJson(array[i], JsonCodingPath(overlaysPath, i)).value());

    std::optional<Layer> baseLayer;
    if (const json* layerValue = reader.find("baseLayer")) {
        // The base layer passes through the same decoder as the overlays. A malformed one
        // therefore throws and fails the scene, while a valid image, text or video layer is only
        // logged and dropped.
        const auto kind = OverlayKind::fromJson(*layerValue, JsonCodingPath(at, "baseLayer"));
        if (const auto* camera = std::get_if<std::shared_ptr<OverlayCamera>>(&kind.kind())) {
            baseLayer = Layer::camera(*camera);
        } else if (const auto* screen = std::get_if<std::shared_ptr<OverlayScreen>>(&kind.kind())) {
            baseLayer = Layer::screen(*screen);
        } else {
            Log::error("Unsupported base layer type");
        }
    }

    // Constructed directly because make would draw a new id, and the id read from the JSON must be
    // kept.
    auto scene = std::make_shared<Scene>(Passkey(), id, std::move(title));
    {
        MutexLock lock(scene->mutex_);
        scene->theme_ = theme;
        scene->isBlurred_ = blurred;
        scene->isAutoFraming_ = autoFraming;
        scene->autoFrameSettings_ = settings;
    }
    scene->overlays_.set(std::move(overlays));
    scene->baseLayer_.set(std::move(baseLayer));
    return scene;
}

}  // namespace sorven
