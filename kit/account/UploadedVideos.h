// One page of the user's uploaded videos (GET "upload"), with each video's
// share address and visibility, and the number of the next page.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

enum class UploadedItemVisibility { publicItem, privateItem, draft };

std::string_view rawValue(UploadedItemVisibility visibility);
std::optional<UploadedItemVisibility> uploadedItemVisibility(std::string_view rawValue);

struct UploadedVideo {
    std::string hash;
    std::string shareUrl;
    std::optional<std::string> signature;
    std::optional<std::string> title;
    std::optional<UploadedItemVisibility> visibility;

    static UploadedVideo decode(const nlohmann::json& json, const std::string& path);
    nlohmann::json toJson() const;
};

struct UploadedVideos {
    std::optional<std::vector<UploadedVideo>> items;
    std::optional<std::int64_t> next;

    static UploadedVideos decode(const nlohmann::json& json, const std::string& path = "uploads");
    nlohmann::json toJson() const;
};

}  // namespace sorven
