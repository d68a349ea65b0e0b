// The presenter of the library window: turns what the interactor publishes
// (files, uploaded videos, signatures, sign-in) into the sections the grid
// shows, one per time period, newest first, and carries out the item
// requests that leave the window (open, reveal, browse, upload), each with
// its analytics event. Bursts of input changes are folded into one rebuild
// by a 0.1 s debounce on the main executor's clock; the sections are built
// on the worker, since that reads sizes and movie lengths from disk, and
// published on the main executor, the newest build winning.
//
// Main loop only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/presenter/LibraryInteractor.h"
#include "app/library/presenter/LibraryItemDelegate.h"
#include "app/library/presenter/LibraryItemModels.h"
#include "app/library/presenter/LibraryViewProtocol.h"
#include "app/model/shared/EventSink.h"
#include "app/model/shared/MainThread.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/Published.h"

namespace sorven::library {

class LibraryPresenter final : public LibraryInteractorOutputProtocol,
                               public LibraryMultimediaItemDelegate,
                               public std::enable_shared_from_this<LibraryPresenter> {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr Duration debounceInterval = std::chrono::milliseconds(100);
    // One decimal gigabyte: a movie must be smaller to be uploaded.
    static constexpr double uploadMaxFileSizeInBytes = 1e9;

    struct Environment {
        Executor* main = nullptr;
        // Where the sections are built: reading sizes and movie lengths
        // touches the disk. Built on `main` when not given.
        WorkQueue* worker = nullptr;
        EventSink* events = nullptr;
        // The wall clock the sections are dated against; the system's when not given.
        std::function<Date()> now;
        // A movie's length in seconds; nothing when it cannot be read. Any thread.
        std::function<std::optional<double>(const std::filesystem::path&)> movieDuration;
        bool uses24HourClock = true;
    };

    LibraryPresenter(Environment environment, std::shared_ptr<LibraryInteractor> interactor);
    ~LibraryPresenter() override;

    const std::shared_ptr<LibraryInteractor>& interactor() const { return interactor_; }
    void setView(std::weak_ptr<LibraryViewProtocol> view) { view_ = std::move(view); }

    // Starts following the interactor; once, after the view made its root.
    void viewDidLoad();
    Published<std::vector<LibrarySectionModel>> sectionsToDisplay;

    // The sections for these inputs, dated and titled from one reference
    // moment, so a window open across midnight never mixes two days.
    std::vector<LibrarySectionModel> makeSections(const std::vector<RecordingLibrary::File>& files,
                                                  const std::vector<UploadedVideo>& uploads,
                                                  const LibraryInteractor::Signatures& signatures, bool isLoggedIn,
                                                  Date referenceDate) const {
        return makeSections(environment_, files, uploads, signatures, isLoggedIn, referenceDate);
    }
    // "d MMM, " then the time on the locale's clock.
    static std::string dateLabel(Date date, bool uses24HourClock);

    // LibraryItemDelegate and LibraryMultimediaItemDelegate.
    void openFile(const std::string& path) override;
    void showInFinder(const std::optional<std::string>& path) override;
    void deleteItem(const std::string&) override {}
    void renameItem(const std::string&, const std::string&, const std::shared_ptr<LibraryItemState>&) override {}
    void openInBrowser(const std::string& url) override;
    void uploadVideo(const std::string& path, const std::shared_ptr<LibraryItemState>& item) override;

    // LibraryInteractorOutputProtocol.
    void uploadProgressChanged(const std::shared_ptr<LibraryItemState>& item, int percent) override;
    void uploadSucceeded(const std::shared_ptr<LibraryItemState>& item, const std::string& url) override;
    void uploadFailed(const std::string& path, const std::shared_ptr<LibraryItemState>& item) override;
    void projectOpened() override;
    void renameFailed() override;

private:
    // Reads only `environment` and the disk: runs on the worker.
    static std::vector<LibrarySectionModel> makeSections(const Environment& environment,
                                                         const std::vector<RecordingLibrary::File>& files,
                                                         const std::vector<UploadedVideo>& uploads,
                                                         const LibraryInteractor::Signatures& signatures,
                                                         bool isLoggedIn, Date referenceDate);
    static LibraryCollectionViewVideoModel videoModel(const Environment& environment,
                                                      const RecordingLibrary::File& file,
                                                      const std::vector<UploadedVideo>& uploads,
                                                      const LibraryInteractor::Signatures& signatures, bool isLoggedIn,
                                                      const std::string& date);
    void track(const std::string& event, AnalyticsProperties properties);
    void rebuild(std::vector<RecordingLibrary::File> files, std::vector<UploadedVideo> uploads,
                 LibraryInteractor::Signatures signatures, bool isLoggedIn);

    Environment environment_;
    MainThread mainThread_;
    std::shared_ptr<LibraryInteractor> interactor_;
    std::weak_ptr<LibraryViewProtocol> view_;
    CancellableSet cancellables_;
    std::uint64_t rebuilds_ = 0;  // the latest rebuild asked for wins
};

}  // namespace sorven::library
