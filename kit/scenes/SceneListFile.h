// A file holding a JSON array of scenes, as the console tools take a
// project's scenes: read whole, parsed within the bounds of outside JSON.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/scenes/Scene.h"

namespace sorven {

// The scenes of the file in order; nothing, with `error` saying why, when
// the file cannot be read or is not an array of valid scenes.
std::optional<std::vector<std::shared_ptr<Scene>>> readSceneListFile(const std::filesystem::path& path,
                                                                     std::string& error);

}  // namespace sorven
