// One composition the user can put on air: a base layer (a camera or a
// shared screen) with overlays on top, the scene's look, its
// background-blur flag and its automatic-framing settings. Scenes are
// shared by reference between the project, the router, the compositor and
// the editors; a change through one holder is seen by all. Two scenes are
// the same scene exactly when their ids are equal; a copy gets a new id,
// reading JSON keeps it.
//
// Ownership: the main loop edits scenes; the compositor reads them on its
// own queue. Every field is guarded, so such reads see whole values; a
// caller changing several fields must still not race another writer.
// `baseLayer` and `overlays` announce each assignment to their publishers
// before storing it, synchronously on the assigning thread (a subscriber
// reading the field during the announcement still sees the old value).
//
// JSON: {"id", "title", "theme", "isBlurred", "isAutoFraming",
// "autoFrameSettings", "overlays", "baseLayer"}; see `fromJson`.
//
// The scene's latest composed picture lives beside the model only in memory:
// never written, read or copied, so a new, decoded or copied scene has none.
// The video router sets it from its compositors' threads; the scene tiles
// read it on the main loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/media/SampleBuffer.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/AutoFrameSettings.h"
#include "kit/scenes/BaseLayer.h"
#include "kit/scenes/DefaultSceneSources.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/OverlayKind.h"
#include "kit/scenes/Theme.h"

namespace sorven {

class Scene {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using OverlayList = std::vector<std::shared_ptr<Overlay>>;
    using Layer = BaseLayer<std::shared_ptr<OverlayCamera>, std::shared_ptr<OverlayScreen>>;

    // A new id, the neutral theme, blur on, automatic framing off with the
    // default settings, no base layer and no overlays.
    static std::shared_ptr<Scene> make(std::string title = "New Scene");
    Scene(Passkey, const UuidBytes& id, std::string title);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const UuidBytes& id() const { return id_; }

    std::string title() const;
    void setTitle(std::string title);
    Theme theme() const;
    void setTheme(Theme theme);
    bool isBlurred() const;
    void setBlurred(bool blurred);
    bool isAutoFraming() const;
    void setAutoFraming(bool autoFraming);
    AutoFrameSettings autoFrameSettings() const;
    void setAutoFrameSettings(AutoFrameSettings settings);

    std::optional<Layer> baseLayer() const { return baseLayer_.get(); }
    void setBaseLayer(std::optional<Layer> layer) { baseLayer_.set(std::move(layer)); }
    // The current base layer on subscription, then every assignment.
    AnyPublisher<std::optional<Layer>> baseLayerPublisher() const { return baseLayer_.publisher(); }

    OverlayList overlays() const { return overlays_.get(); }
    void setOverlays(OverlayList overlays) { overlays_.set(std::move(overlays)); }
    // One assignment, so one announcement.
    void appendOverlay(std::shared_ptr<Overlay> overlay);
    // The current list on subscription, then every assignment.
    AnyPublisher<OverlayList> overlaysPublisher() const { return overlays_.publisher(); }

    // The overlays of class `Kind`, in list order.
    template <class Kind>
    std::vector<std::shared_ptr<Kind>> overlaysOf() const {
        std::vector<std::shared_ptr<Kind>> matching;
        for (auto& overlay : overlays())
            if (auto kind = std::dynamic_pointer_cast<Kind>(overlay)) matching.push_back(std::move(kind));
        return matching;
    }

    // The capture source the base layer names: the camera's id for a camera
    // layer with a camera, the source's id for a screen layer; nothing for
    // a camera layer without camera and for no base layer.
    std::optional<std::string> baseLayerCaptureID() const;

    // The latest picture composed for this scene, or nothing.
    std::optional<SampleBuffer> lastSampleBuffer() const;
    void setLastSampleBuffer(std::optional<SampleBuffer> sampleBuffer);

    // No base layer and no overlays (a camera layer without camera counts
    // as a layer).
    bool isEmpty() const;
    bool hasOverlayType(OverlayType type) const;
    // Removes every overlay of that kind; one announcement, also when none matched.
    void removeAllOverlays(OverlayType type);
    // Removes the overlay with that id, whatever its kind (`type` is not
    // compared); one announcement, also when none matched.
    void removeOverlay(const UuidBytes& id, OverlayType type);

    // A new scene (new id) with the same title, look, flags and settings,
    // and copies (new ids) of the base layer and every overlay, in order.
    std::shared_ptr<Scene> copy() const;

    friend bool operator==(const Scene& a, const Scene& b) { return a.id_ == b.id_; }

    // Writes "id", "title", "isBlurred", "isAutoFraming",
    // "autoFrameSettings", "theme", "overlays", and "baseLayer" only when
    // there is one. An overlay of a class none of the five kinds is logged
    // ("Unsupported overlay type") and left out.
    nlohmann::json toJson() const;
    // Reads "id", "title", "isBlurred", "isAutoFraming" and
    // "autoFrameSettings" (required, in that order), then "theme" (missing,
    // null, mistyped or unknown gives neutral), "overlays" (required; one
    // bad layer fails the scene), "baseLayer" (missing or null: none; a
    // layer other than camera or screen is logged "Unsupported base layer
    // type" and dropped). Throws JsonDecodingError.
    static std::shared_ptr<Scene> fromJson(const nlohmann::json& value, const JsonCodingPath& at = JsonCodingPath());

    // The scenes a project starts with: always exactly one, built around the
    // best camera `sources` offer (see DefaultSceneSources).
    static std::vector<std::shared_ptr<Scene>> defaultScenes(const DefaultSceneSources& sources);

private:
    const UuidBytes id_;

    mutable Mutex mutex_;
    std::string title_ SORVEN_GUARDED_BY(mutex_);
    Theme theme_ SORVEN_GUARDED_BY(mutex_) = Theme::neutral;
    bool isBlurred_ SORVEN_GUARDED_BY(mutex_) = true;
    bool isAutoFraming_ SORVEN_GUARDED_BY(mutex_) = false;
    AutoFrameSettings autoFrameSettings_ SORVEN_GUARDED_BY(mutex_);
    std::optional<SampleBuffer> lastSampleBuffer_ SORVEN_GUARDED_BY(mutex_);

    Published<std::optional<Layer>> baseLayer_{std::nullopt};
    Published<OverlayList> overlays_{OverlayList{}};
};

}  // namespace sorven
