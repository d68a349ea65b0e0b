/*
 * Loads a scene list in three steps: a size-limited file read, a bounded parse and the decoding of
 * each array element. Read failures, a wrong top-level type and decoding errors end in a message
 * and an empty optional.
 */
#include "kit/scenes/SceneListFile.h"

#include "kit/platform/RegularFile.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/JsonDecodingError.h"

namespace sorven {

std::optional<std::vector<std::shared_ptr<Scene>>> readSceneListFile(const std::filesystem::path& path,
                                                                     std::string& error) {
    RegularFileFailure failure;
    const auto text = readRegularFile(path, JsonLimits{}.maximumBytes, failure);
    if (!text) {
        error = "cannot read " + path.string() + ": " + failure.reason;
        return std::nullopt;
    }
    try {
        const auto document = parseBoundedJson(*text);
        if (!document.is_array()) {
            error = "the project is not a JSON array of scenes";
            return std::nullopt;
        }
        std::vector<std::shared_ptr<Scene>> scenes;
        const JsonCodingPath at;
        // The first invalid scene throws, and the scenes decoded before it are discarded. An empty
        // array is valid and gives an empty list, not an empty optional.
        for (const auto& scene : document) scenes.push_back(Scene::fromJson(scene, at));
        return scenes;
    } catch (const JsonDecodingError& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace sorven
