// What the account service says about one scene pack (GET "scenes/<id>"):
// where its archive is downloaded from, its id and title.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sorven {

struct ScenePackInfoResponse {
    std::string scenePackFile;  // an absolute URL
    std::string id;
    std::string title;

    static ScenePackInfoResponse decode(const nlohmann::json& json, const std::string& path = "scenePack");
    nlohmann::json toJson() const;
};

}  // namespace sorven
