// The account service's answer to a video upload: the hash it gave the video.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sorven {

struct UploadVideoResponse {
    std::string hash;

    static UploadVideoResponse decode(const nlohmann::json& json, const std::string& path = "upload");
    nlohmann::json toJson() const;
};

}  // namespace sorven
