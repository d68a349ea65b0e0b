/*
 * Runs one scene pack from its id to an opened project in steps that hand over by callback:
 * begin() asks for the URL, downloadArchive() fetches the file into a folder of its own, unpack()
 * imports it on the worker, and the result returns to the main loop. No owner keeps the fetch;
 * each pending callback holds a shared pointer to it, and it dies with the last one. A failure at
 * any step shows a dialog, logs once and ends the chain.
 */
#include "app/model/shell/ScenePackFetch.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/model/shared/RunOnMain.h"
#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/Uuid.h"

namespace sorven::shell {

namespace {
constexpr const char* kDownloadProblem = "There was a problem downloading your scene pack";
constexpr const char* kOpenProblem = "There was a problem opening your scene pack";
constexpr const char* kArchiveName = "pack.zip";
constexpr const char* kUnpackName = "unpacked";
}  // namespace

void ScenePackFetch::start(std::shared_ptr<const Environment> environment, const std::string& id) {
    // begin() calls shared_from_this(), which needs a shared pointer to exist already, so the work
    // cannot start in the constructor.
    std::make_shared<ScenePackFetch>(std::move(environment), id)->begin();
}

ScenePackFetch::ScenePackFetch(std::shared_ptr<const Environment> environment, std::string id)
    : environment_(std::move(environment)), id_(std::move(id)) {
    const auto& e = *environment_;
    SORVEN_CHECK(e.dialogs && e.main && e.worker && e.packURL && e.download && e.downloadFolder && e.importPack &&
                 e.saveAndOpen);
}

void ScenePackFetch::begin() {
    progress_ = environment_->dialogs->showProgress("Download in progress");
    environment_->packURL(id_, [self = shared_from_this()](Result<std::string, HttpError> url) {
        // No folder has been made yet, so this failure has only the progress dialog to clear away.
        if (!url.ok()) {
            self->progress_->dismiss();
            self->environment_->dialogs->show(DialogMessage{kDownloadProblem, "", {DialogChoice::ok()}});
            Log::error("Downloading scene pack info failed with error:" + url.error().localizedDescription(),
                       /*once=*/true);
            return;
        }
        self->downloadArchive(url.value());
    });
}

void ScenePackFetch::downloadArchive(const std::string& url) {
    const auto downloads = environment_->downloadFolder();
    // A fresh UUID for each fetch keeps two downloads of the same pack from sharing an archive.
    const auto folder = downloads ? *downloads / makeUuidString() : std::filesystem::path();
    // mkdir makes one level only, open to the owner alone, and fails if the name already exists.
    // It is skipped when the download folder itself could not be had.
    if (!downloads || ::mkdir(folder.c_str(), 0700) != 0) {
        // errno is read straight after mkdir, before another call can overwrite it.
        const std::error_code error = downloads ? std::error_code(errno, std::generic_category()) : downloads.error();
        progress_->dismiss();
        environment_->dialogs->show(DialogMessage{kDownloadProblem, error.message(), {DialogChoice::ok()}});
        Log::error("Could not make a folder for the scene pack: " + error.message(), /*once=*/true);
        return;
    }
    // Set only once the folder exists, so removeFolder() never deletes something this fetch did
    // not make.
    folder_ = folder;
    auto progress = progress_;
    environment_->download(
        url, folder_ / kArchiveName, environment_->maxArchiveBytes,
        [progress](int percent) { progress->setProgress(percent); },
        [self = shared_from_this()](std::optional<HttpError> failure) {
            // The dialog goes before the outcome is looked at, as it tracks the download and not
            // the unpacking.
            self->progress_->dismiss();
            if (failure) {
                self->environment_->dialogs->show(DialogMessage{kDownloadProblem, "", {DialogChoice::ok()}});
                self->removeFolder();
                Log::error("Downloading scene pack file failed with error:" + failure->localizedDescription(),
                           /*once=*/true);
                return;
            }
            // Importing the archive may take long, so it leaves the callback's thread for the
            // worker.
            self->environment_->worker->post([self] { self->unpack(); });
        });
}

void ScenePackFetch::unpack() {
    auto result = environment_->importPack(folder_ / kArchiveName, folder_ / kUnpackName);
    // The archive and whatever was unpacked go, success or not; the package
    // itself has moved into the library by now.
    removeFolder();
    // The task holds the fetch until it has told the user.
    runOnMain(
        environment_->main,
        [self = shared_from_this(), result = std::move(result)] {
            // Dialogs belong to the main loop, so the worker's result is judged here and not in
            // unpack() itself.
            if (!result.ok()) {
                self->environment_->dialogs->show(DialogMessage{kOpenProblem, "", {DialogChoice::ok()}});
                Log::error("Extraction of scene pack failed with error: " + result.message(), /*once=*/true);
                return;
            }
            self->environment_->saveAndOpen(result.url());
        },
        MainHop::alwaysPost);
}

void ScenePackFetch::removeFolder() const {
    std::error_code error;
    // The error overload does not throw, and a folder that cannot be removed does not change the
    // fetch's outcome.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

}  // namespace sorven::shell
