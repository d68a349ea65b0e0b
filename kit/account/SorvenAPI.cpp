/*
 * Maps each account-service operation to a path, parameters and an answer type, and leaves the
 * transfer and decoding to the request and upload templates of API. Only the scene-pack look-up
 * does more: it checks the id beforehand and reduces the answer to one field.
 */
#include "kit/account/SorvenAPI.h"

#include <nlohmann/json.hpp>

#include "kit/platform/MainLoop.h"
#include "kit/platform/http/HttpClient.h"

namespace sorven {

std::string SorvenAPI::FileData::json() const {
    // dump() throws if a string is not valid UTF-8, so `signature` must be.
    return nlohmann::json{{"signature", signature}, {"duration", duration}, {"fileSize", fileSize}}.dump();
}

SorvenAPI& SorvenAPI::shared() {
    // Never deleted, so the client stays usable even while static objects are destroyed at exit.
    static auto* api = new SorvenAPI(HttpClient::shared(), MainLoop::shared());
    return *api;
}

void SorvenAPI::getUploadedVideos(std::optional<std::int64_t> next, Completion<UploadedVideos> completion) {
    std::optional<Parameters> parameters;
    if (next) parameters = Parameters{{"next", std::to_string(*next)}};
    request<UploadedVideos>("upload", std::move(parameters), std::move(completion));
}

bool SorvenAPI::isValidScenePackID(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

void SorvenAPI::getScenePackURL(std::string_view id, Completion<std::string> completion) {
    if (!isValidScenePackID(id)) {
        // The refusal is posted to the main queue, so it reaches the caller the same way as a real
        // answer.
        mainQueue().post([completion] {
            if (completion) completion(HttpError{HttpError::Code::invalidURL, "The scene pack id is not valid", {}});
        });
        return;
    }
    request<ScenePackInfoResponse>("scenes/" + std::string(id), std::nullopt,
                                   [completion](Result<ScenePackInfoResponse, HttpError> result) {
                                       // The completion may be empty; the request is made all the
                                       // same and its result dropped.
                                       if (!completion) return;
                                       if (!result.ok()) return completion(result.error());
                                       completion(result.value().scenePackFile);
                                   });
}

void SorvenAPI::uploadVideo(const std::filesystem::path& fileURL, const FileData& data, ProgressHandler progress,
                            Completion<UploadVideoResponse> completion) {
    upload<UploadVideoResponse>(fileURL, "video/mp4", "upload",
                                std::map<std::string, std::string>{{"metadata", data.json()}}, std::move(progress),
                                std::move(completion));
}

}  // namespace sorven
