#include "kit/scenes/SceneImages.h"
namespace sorven {
SceneImages::ImagePtr SceneImages::named(std::string_view) { return nullptr; }
SceneImages::ImagePtr SceneImages::read(const std::filesystem::path&) { return nullptr; }
}  // namespace sorven
