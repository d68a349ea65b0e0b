// The account-service client of the process and its concrete operations:
// the user's uploaded videos, scene-pack look-up and the video upload. Main
// loop for every completion, as for `API`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/account/API.h"
#include "kit/account/ScenePackInfoResponse.h"
#include "kit/account/UploadVideoResponse.h"
#include "kit/account/UploadedVideos.h"

namespace sorven {

class SorvenAPI : public API {
public:
    // The metadata part of a video upload.
    struct FileData {
        std::string signature;
        std::int64_t duration = 0;
        std::int64_t fileSize = 0;
        // Compact JSON with the keys "signature", "duration", "fileSize".
        std::string json() const;
    };

    // Made on first use from the build constants; lives for the process.
    static SorvenAPI& shared();

    using API::API;

    // GET "upload", with the query item "next" only when a page is asked for.
    void getUploadedVideos(std::optional<std::int64_t> next, Completion<UploadedVideos> completion);
    // GET "scenes/<id>" and answer its archive URL. An id that is empty,
    // "." or "..", or holds "/", is refused without a request: the id is one
    // path segment and may not pick another path of the service.
    void getScenePackURL(std::string_view id, Completion<std::string> completion);
    // POST "upload": the video as "video/mp4", then the part "metadata".
    void uploadVideo(const std::filesystem::path& fileURL, const FileData& data, ProgressHandler progress,
                     Completion<UploadVideoResponse> completion);

    static bool isValidScenePackID(std::string_view id);
};

}  // namespace sorven
