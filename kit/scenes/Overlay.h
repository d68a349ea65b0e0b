// One layer of a scene: the camera picture, a shared screen, a still image,
// a text, or a video placeholder (the kinds derive from this class). An
// overlay is an object with identity, shared by reference between the
// scene, the editors, the router and the compositor's caches; every new or
// copied overlay gets a fresh random id, only reading JSON keeps one.
//
// Each kind guards its own fields, so the compositor may read a layer on
// its queue while an editor changes it on the main loop; a reader that
// needs several fields consistent takes them in one call (`content()`).
//
// JSON: one object holding "id" (upper-case UUID) and "type" beside the
// kind's own keys; written and read through OverlayKind.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "kit/core/Rect.h"
#include "kit/platform/Uuid.h"
#include "kit/scenes/OverlayType.h"

namespace sorven {

class JsonReader;

class Overlay {
public:
    // The output frame in which positions were once stored as pixel
    // rectangles, and against which the editors scale their canvas.
    static constexpr Rect streamBounds = Rect::make(0, 0, 1920, 1080);

    virtual ~Overlay() = default;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    const UuidBytes& id() const { return id_; }
    OverlayType type() const { return type_; }

    // A new overlay of the same kind with a fresh id and the kind's stored
    // fields (never a loaded picture).
    virtual std::shared_ptr<Overlay> copy() const = 0;
    // Writes "id", "type" and the kind's keys into `object`.
    virtual void encode(nlohmann::json& object) const;
    // Image and text overlays are equal when their stored fields are; the
    // other kinds only to themselves.
    virtual bool isEqual(const Overlay& other) const { return this == &other; }

protected:
    Overlay(OverlayType type, const UuidBytes& id) : id_(id), type_(type) {}
    // The "id" of an overlay object.
    static UuidBytes decodeId(const JsonReader& reader);

private:
    const UuidBytes id_;
    const OverlayType type_;
};

}  // namespace sorven
