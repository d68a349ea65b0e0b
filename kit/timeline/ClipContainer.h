// One scene's recording inside a clip: the scene and the name of its movie
// in the package's "Media" folder (none when that scene was not recorded).
// A plain mutable object shared by reference; changed on the main loop.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kit/platform/Uuid.h"

namespace sorven {

class ClipContainer {
public:
    ClipContainer(const UuidBytes& sceneID, std::optional<std::string> mediaFilename)
        : sceneID(sceneID), mediaFilename(std::move(mediaFilename)) {}

    UuidBytes sceneID;
    std::optional<std::string> mediaFilename;

    friend bool operator==(const ClipContainer&, const ClipContainer&) = default;
    // The scene id, then a presence flag followed by the name when present.
    std::size_t hash() const;
};

using ClipContainerPtr = std::shared_ptr<ClipContainer>;

}  // namespace sorven
