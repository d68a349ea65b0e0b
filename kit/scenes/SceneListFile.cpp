#include "kit/scenes/SceneListFile.h"

#include <fstream>
#include <sstream>

#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/JsonDecodingError.h"

namespace sorven {

std::optional<std::vector<std::shared_ptr<Scene>>> readSceneListFile(const std::filesystem::path& path,
                                                                     std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        const auto document = parseBoundedJson(text.str());
        if (!document.is_array()) {
            error = "the project is not a JSON array of scenes";
            return std::nullopt;
        }
        std::vector<std::shared_ptr<Scene>> scenes;
        const JsonCodingPath at;
        for (const auto& scene : document) scenes.push_back(Scene::fromJson(scene, at));
        return scenes;
    } catch (const JsonDecodingError& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace sorven
