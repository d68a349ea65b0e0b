// The canvas snapshot: the current scene's latest composed picture as a PNG
// in the root of the media library.
#include <cmath>
#include <ctime>

#include "app/main/presenter/MainPresenter.h"
#include "app/model/shared/RunOnMain.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/media/PixelBufferPng.h"

namespace sorven::mainscreen {

namespace {

// The local time of `secondsSince1970`, to the second, as the pattern shows it.
std::string snapshotStem(double secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm fields{};
    char text[64] = {};
    if (!localtime_r(&seconds, &fields) ||
        std::strftime(text, sizeof text, MainPresenter::snapshotNamePattern, &fields) == 0)
        return "Sorven";
    return text;
}

// The snapshot's own name while it is free. Within the same second the next
// one is counted beside it ("…_001.png"): counting the name itself would
// bump its seconds, which read as a counter.
std::filesystem::path snapshotPath(const std::filesystem::path& folder, double secondsSince1970) {
    const auto stem = snapshotStem(secondsSince1970);
    auto path = folder / (stem + ".png");
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path;
    return sameOrIncremented(folder / (stem + "_001.png"), IncrementerMode::suffix);
}

}  // namespace

void MainPresenter::buttonCanvasSnapshotClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto scene = currentScene();
    auto frame = scene && environment_.snapshot ? environment_.snapshot(scene) : std::nullopt;
    if (!frame || !frame->imageBuffer()) {
        Log::error("Failed to get current scene image buffer");
        snapshotFailed();
        return;
    }
    auto folder = environment_.libraryFolder ? environment_.libraryFolder() : std::filesystem::path();
    // Encoding a 1080p picture takes longer than a frame: it is done off the
    // main loop, and only its result comes back.
    snapshotQueue_->post([weak = weak_from_this(), &main = *environment_.main, scene, picture = *frame->imageBuffer(),
                          folder = std::move(folder), now = environment_.now()] {
        // An empty folder would put the picture in the working directory.
        const auto error = folder.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                          : writeToPNGFile(picture, snapshotPath(folder, now));
        runOnMain(
            &main, weak, [scene, error](MainPresenter& self) { self.snapshotWritten(scene, error); },
            MainHop::alwaysPost);
    });
}

void MainPresenter::snapshotWritten(const std::shared_ptr<Scene>& scene, std::error_code error) {
    if (error) {
        Log::error("Failed to save snapshot. Error: " + error.message());
        snapshotFailed();
        return;
    }
    if (const auto view = this->view()) {
        view->flashCanvas();
        view->showToast("Snapshot saved to your Library", std::nullopt, std::nullopt, std::nullopt, toastDuration);
    }
    if (interactor_) interactor_->trackSnapshot(*scene);
}

// Not kept: a failed snapshot blocks no confirmation.
void MainPresenter::snapshotFailed() {
    DialogOptions options;
    options.title = "Failed to save snapshot";
    options.message = "Please try again later";
    options.buttons = {DialogButton::ok()};
    environment_.dialogs->show(std::move(options));
}

}  // namespace sorven::mainscreen
