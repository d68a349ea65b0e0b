// What sorven-compose reads from its command line and files: the options,
// the scene (bounded JSON) with its image overlays' pictures from one
// folder, the input picture and the person mask. Every failure is a
// message for the user, never a crash. Used on the tool's main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/core/Size.h"
#include "kit/media/PixelBuffer.h"
#include "kit/scenes/Scene.h"

namespace sorven::tools {

// A problem with the command line or an input file; the message says which.
struct ComposeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ComposeOptions {
    std::filesystem::path scene;
    std::filesystem::path input;
    std::optional<std::filesystem::path> images;
    std::optional<std::filesystem::path> mask;
    std::optional<Rect> face;
    Size<std::int64_t> size{1920, 1080};
    bool watermark = true;
    std::filesystem::path out;
};

// Throws ComposeError.
ComposeOptions parseComposeOptions(const std::vector<std::string>& arguments);

// The scene, its image overlays given their pictures from `images` (each
// `imageName` a plain file name in that folder). Throws ComposeError.
std::shared_ptr<Scene> loadScene(const std::filesystem::path& file, const std::optional<std::filesystem::path>& images);

// A PNG as a '420f' picture. Throws ComposeError.
PixelBuffer loadPicture(const std::filesystem::path& file);
// A PNG's red channel as a one-channel half-float mask (255: person).
PixelBuffer loadMask(const std::filesystem::path& file);

}  // namespace sorven::tools
