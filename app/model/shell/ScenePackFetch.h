// Fetches a scene pack by its id and opens the project it holds: the
// archive's address from the account service, the download with a progress
// dialog, the unpacking off the main loop, then the save of the open project
// and the open of the new one.
//
// Every fetch has a folder of its own below the library's download folder,
// holding its archive and what it unpacks, so fetches running at once never
// see each other's files; the folder goes once the fetch ends, whatever the
// outcome. Only that folder is made: a library whose disk went away is not
// made again, and the user is told why nothing was downloaded. Errors are
// logged once per process for the same text.
//
// Main loop: `fetch` and every completion; the unpacking runs on `worker`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/shell/Dialogs.h"
#include "kit/account/API.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Result.h"
#include "kit/scenes/library/ScenePackImporter.h"

namespace sorven::shell {

class ScenePackFetch : public std::enable_shared_from_this<ScenePackFetch> {
public:
    struct Environment {
        Dialogs* dialogs = nullptr;
        Executor* main = nullptr;
        WorkQueue* worker = nullptr;
        // SorvenAPI::getScenePackURL.
        std::function<void(const std::string& id, API::Completion<std::string>)> packURL;
        // API::download, taking at most `maxBytes`.
        std::function<void(const std::string& url, const std::filesystem::path& destination, std::uintmax_t maxBytes,
                           API::ProgressHandler, std::function<void(std::optional<HttpError>)>)>
            download;
        // The most a pack's archive may hold: the download is refused beyond
        // it, and a host that announces more cannot stretch its deadline.
        std::uintmax_t maxArchiveBytes = ScenePackLimits{}.maxArchiveSize;
        // Where the library unpacks downloads, there to be written into, or
        // why not (MediaLibrary::readyDownloadFolder).
        std::function<Result<std::filesystem::path>()> downloadFolder;
        // Unpacks the archive into the folder and moves its package into the
        // library (ScenePackImporter::importPack with the library's root).
        std::function<ScenePackResult(const std::filesystem::path& archive, const std::filesystem::path& unpackInto)>
            importPack;
        // Saves the open project and opens the package; on the main loop.
        std::function<void(const std::filesystem::path& package)> saveAndOpen;
    };

    // Starts one fetch; it keeps itself alive until it ends.
    static void start(std::shared_ptr<const Environment> environment, const std::string& id);

    ScenePackFetch(std::shared_ptr<const Environment> environment, std::string id);

private:
    void begin();
    void downloadArchive(const std::string& url);
    void unpack();
    void removeFolder() const;

    std::shared_ptr<const Environment> environment_;
    const std::string id_;
    std::filesystem::path folder_;
    std::shared_ptr<ProgressDialog> progress_;
};

}  // namespace sorven::shell
