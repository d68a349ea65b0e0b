// The pictures the scene model shows: from the core resources (overlay kind
// icons, theme covers and the placeholder picture of the default scene),
// and from outside the program (image layers of projects and scene packs),
// which get tighter bounds. Each named picture is read once per process and
// then shared; one that is missing or unreadable is logged once and gives
// null, never an error. Safe to use from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Size.h"

namespace sorven {

class Image;

class SceneImages {
public:
    using ImagePtr = std::shared_ptr<const Image>;

    // "<name>.png" of the core resources.
    static ImagePtr named(std::string_view name);
    // A PNG file of our own (resources, placeholders), read anew on every
    // call; null when it cannot be read or is beyond any size a picture may
    // have.
    static ImagePtr read(const std::filesystem::path& file);

    // A PNG picture from outside the program (a project's "Media", a scene
    // pack, the command line) within the bounds of such pictures
    // (ImageFileReader::Limits), decoded reduced to at most `maxSize` when
    // one is given; null, with the reason in `failure`, when it cannot be.
    static ImagePtr readOutside(const std::filesystem::path& file, std::optional<Size<double>> maxSize,
                                std::string& failure);
    // An image layer's picture: as above, reduced to at most the stream
    // bounds, as a layer never shows more; null when it cannot be read.
    static ImagePtr readLayerPicture(const std::filesystem::path& file);
};

}  // namespace sorven
