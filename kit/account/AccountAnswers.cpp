// The small answer records of the account service.
#include "kit/account/JsonReading.h"
#include "kit/account/NewTokens.h"
#include "kit/account/ScenePackInfoResponse.h"
#include "kit/account/UploadVideoResponse.h"
#include "kit/account/UploadedVideos.h"

namespace sorven {

// Both tokens are required. If one is missing the decoding fails, and the renewal in API.cpp then
// stores nothing and answers doNotRetry.
NewTokens NewTokens::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    return {r.requiredString("accessToken"), r.requiredString("refreshToken")};
}

ScenePackInfoResponse ScenePackInfoResponse::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    ScenePackInfoResponse s;
    s.scenePackFile = r.requiredURL("scenePackFile");
    s.id = r.requiredString("id");
    s.title = r.requiredString("title");
    return s;
}

// Writes the same keys that decode() reads; the two have to change together.
nlohmann::json ScenePackInfoResponse::toJson() const {
    return {{"scenePackFile", scenePackFile}, {"id", id}, {"title", title}};
}

UploadVideoResponse UploadVideoResponse::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    return {r.requiredString("hash")};
}

nlohmann::json UploadVideoResponse::toJson() const { return {{"hash", hash}}; }

std::string_view rawValue(UploadedItemVisibility visibility) {
    switch (visibility) {
        case UploadedItemVisibility::publicItem: return "public";
        case UploadedItemVisibility::privateItem: return "private";
        case UploadedItemVisibility::draft: return "draft";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn about a new enumerator without a case.
    return "draft";
}

// Searches by way of rawValue(), so the spellings exist in one place. A new enumerator must also
// join this list, or its string is taken as unknown. The match is exact: "Public" finds nothing.
std::optional<UploadedItemVisibility> uploadedItemVisibility(std::string_view raw) {
    for (auto v :
         {UploadedItemVisibility::publicItem, UploadedItemVisibility::privateItem, UploadedItemVisibility::draft})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

UploadedVideo UploadedVideo::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    UploadedVideo v;
    v.hash = r.requiredString("hash");
    v.shareUrl = r.requiredURL("shareUrl");
    v.signature = r.optionalString("signature");
    v.title = r.optionalString("title");
    // A missing visibility stays unset, but an unknown one such as "hidden" fails the decoding
    // instead of passing as missing.
    if (auto raw = r.optionalString("visibility")) {
        v.visibility = uploadedItemVisibility(*raw);
        if (!v.visibility) throw JsonDecodingFailure("\"" + r.pathOf("visibility") + "\" is not a known visibility");
    }
    return v;
}

// Optional fields without a value are left out, not written as null.
nlohmann::json UploadedVideo::toJson() const {
    nlohmann::json j = {{"hash", hash}, {"shareUrl", shareUrl}};
    if (signature) j["signature"] = *signature;
    if (title) j["title"] = *title;
    if (visibility) j["visibility"] = std::string(rawValue(*visibility));
    return j;
}

UploadedVideos UploadedVideos::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    UploadedVideos page;
    // A missing list stays distinct from an empty one, and toJson() keeps that difference.
    page.items = r.optionalArray<UploadedVideo>("items");
    page.next = r.optionalInteger("next");
    return page;
}

nlohmann::json UploadedVideos::toJson() const {
    // Starts as an object because a default json value is null; a page with neither field then
    // gives {}.
    nlohmann::json j = nlohmann::json::object();
    if (items) {
        j["items"] = nlohmann::json::array();
        for (const auto& v : *items) j["items"].push_back(v.toJson());
    }
    if (next) j["next"] = *next;
    return j;
}

}  // namespace sorven
