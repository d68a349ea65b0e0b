// The pictures the scene model shows from the core resources: overlay kind
// icons, theme covers and the placeholder picture of the default scene.
// Each named picture is read once per process and then shared; one that is
// missing or unreadable is logged once and gives null, never an error.
// Safe to use from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace sorven {

class Image;

class SceneImages {
public:
    using ImagePtr = std::shared_ptr<const Image>;

    // "<name>.png" of the core resources.
    static ImagePtr named(std::string_view name);
    // A PNG file, read anew on every call; null when it cannot be read or
    // is beyond any size a picture may have.
    static ImagePtr read(const std::filesystem::path& file);
};

}  // namespace sorven
