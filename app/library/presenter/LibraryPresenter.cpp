/*
 * Builds the grid's sections from the interactor's published data and passes item requests on to
 * the interactor. viewDidLoad() subscribes, and each settled change goes to rebuild(), which
 * numbers the build, runs makeSections() on the worker, or in place when there is none, and
 * assigns the result on the main executor. Uploads run through a shared LibraryItemState:
 * uploadVideo() hands it to the interactor, and the upload callbacks write progress and outcome
 * into the item they are given. The worker job works on copies, and rebuilds_ is touched on the
 * main loop only, so no lock is needed.
 */
#include "app/library/presenter/LibraryPresenter.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "app/model/shared/RunOnMain.h"
#include "kit/core/DurationFormatter.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/ReadableSize.h"
#include "kit/core/helpers/SlicedByTimePeriods.h"
#include "kit/core/helpers/TimePeriods.h"
#include "kit/platform/reactive/CombineLatest.h"
#include "kit/platform/reactive/TimedOperators.h"
#include "kit/scenes/library/SorvenFileType.h"

namespace sorven::library {

namespace fs = std::filesystem;
using File = RecordingLibrary::File;

namespace {

// A project is a folder, so its files are summed; other entries have a single file size. A size
// that can't be read counts as 0. The clamp comes before the cast because a negative result would
// wrap: -1 would become 18446744073709551615 bytes.
std::string librarySizeText(const fs::path& path, bool isFolder) {
    std::uint64_t bytes = 0;
    if (isFolder)
        bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, directorySize(path).value_or(0)));
    else
        bytes = fileSize(path).value_or(0);
    return readableSize(bytes);
}

// The extension is sent without its dot: "clip.mp4" gives the name "clip.mp4" and the extension
// "mp4". A name without an extension sends an empty one.
AnalyticsProperties nameAndExtension(const fs::path& path) {
    auto extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return {{"name", path.filename().string()}, {"extension", extension}};
}

}  // namespace

// mainThread_ is made from the member, since the parameter has been moved from by then. This
// relies on environment_ being declared before mainThread_.
LibraryPresenter::LibraryPresenter(Environment environment, std::shared_ptr<LibraryInteractor> interactor)
    : environment_(std::move(environment)), mainThread_(environment_.main), interactor_(std::move(interactor)) {
    // With the system clock filled in, rebuild() can call now() without testing it, on either
    // thread.
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
}

// The interactor is shared and may outlive the presenter, so the sign-in following is ended here
// explicitly.
LibraryPresenter::~LibraryPresenter() {
    if (interactor_) interactor_->stopFollowingSignIns();
}

void LibraryPresenter::viewDidLoad() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor_) return;
    // The subscription is stored in cancellables_, so a strong pointer in its closure would make
    // the presenter own itself and never be destroyed. weak_from_this() needs a shared_ptr owner
    // to exist already, which is why this can't be done in the constructor.
    std::weak_ptr<LibraryPresenter> weak = weak_from_this();
    auto inputs = combineLatest(interactor_->files.publisher(), interactor_->uploadedVideos.publisher(),
                                interactor_->videoSignatures.publisher(), interactor_->isLoggedIn.publisher());
    // main is dereferenced without a test, so an Environment used with an interactor must have
    // one.
    cancellables_.insert(inputs.debounce(debounceInterval, *environment_.main).sink([weak](const auto& values) {
        auto self = weak.lock();
        if (!self) return;
        const auto& [files, uploads, signatures, isLoggedIn] = values;
        self->rebuild(files, uploads, signatures, isLoggedIn);
    }));
}

void LibraryPresenter::rebuild(std::vector<File> files, std::vector<UploadedVideo> uploads,
                               LibraryInteractor::Signatures signatures, bool isLoggedIn) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Counted on the main loop in the order the builds are asked for, before the work is handed
    // over; the job carries its own number back.
    const auto number = ++rebuilds_;
    if (!environment_.worker) {
        sectionsToDisplay = makeSections(files, uploads, signatures, isLoggedIn, environment_.now());
        return;
    }
    // The copied environment still holds raw pointers and callbacks: the main executor must
    // outlive the posted job, and now and movieDuration are called on the worker.
    std::weak_ptr<LibraryPresenter> weak = weak_from_this();
    // The worker holds no reference to the presenter, which belongs to the
    // main loop; it builds from a copy of what it reads.
    environment_.worker->post([weak, number, environment = environment_, files = std::move(files),
                               uploads = std::move(uploads), signatures = std::move(signatures), isLoggedIn] {
        auto sections = makeSections(environment, files, uploads, signatures, isLoggedIn, environment.now());
        runOnMain(
            environment.main, weak,
            [number, sections = std::move(sections)](LibraryPresenter& self) mutable {
                // If build 1 is still reading the disk when build 2 is asked for, rebuilds_ is 2;
                // build 1 then arrives with number 1 and is dropped, whichever of them finishes
                // first.
                if (number == self.rebuilds_) self.sectionsToDisplay = std::move(sections);
            },
            MainHop::alwaysPost);
    });
}

std::vector<LibrarySectionModel> LibraryPresenter::makeSections(const Environment& environment,
                                                                const std::vector<File>& files,
                                                                const std::vector<UploadedVideo>& uploads,
                                                                const LibraryInteractor::Signatures& signatures,
                                                                bool isLoggedIn, Date referenceDate) {
    const TimePeriods periods(referenceDate);
    const auto groups = slicedByTimePeriods(files, &File::creationDate, referenceDate);
    std::vector<LibrarySectionModel> sections;
    // Walked from the last group to the first, which puts the newest period at the top.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        LibrarySectionModel section;
        section.title = periods.readableTimePeriodName(group->first);
        for (const auto& file : group->second) {
            const fs::path path(file.path);
            const auto date = dateLabel(file.creationDate, environment.uses24HourClock);
            // The first kind that matches decides the list, and files keep their group's order
            // within it. A file of none of the three kinds adds no item.
            if (file.isTimeline()) {
                section.projects.push_back(
                    {file.path, file.filePathURL, fileName(path), date, librarySizeText(path, true)});
            } else if (file.isImage()) {
                // The initializer stops after the size label, so the upload flags keep their
                // defaults and an image never asks for an upload button.
                LibraryCollectionViewImageModel image{file.path, file.filePathURL, fileName(path), date,
                                                      librarySizeText(path, false)};
                // No time is given, which marks the file itself as the picture rather than a movie
                // frame.
                image.image = {file.path, std::nullopt};
                section.images.push_back(std::move(image));
            } else if (file.isClip()) {
                section.videos.push_back(videoModel(environment, file, uploads, signatures, isLoggedIn, date));
            }
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// Ties a movie on disk to its uploaded page by signature rather than by name or path. Runs
// wherever makeSections() runs, so it must not touch the presenter's members.
LibraryCollectionViewVideoModel LibraryPresenter::videoModel(const Environment& environment, const File& file,
                                                             const std::vector<UploadedVideo>& uploads,
                                                             const LibraryInteractor::Signatures& signatures,
                                                             bool isLoggedIn, const std::string& date) {
    const fs::path path(file.path);
    LibraryCollectionViewVideoModel video{file.path, file.filePathURL, fileName(path), date,
                                          librarySizeText(path, false)};
    const auto signature = signatures.find(file.path);
    const bool isSigned = signature != signatures.end();
    if (isSigned) {
        // The first upload with an equal signature wins. An upload without a signature never
        // matches, and a file without one gets no page address.
        for (const auto& upload : uploads)
            if (upload.signature && *upload.signature == signature->second) {
                video.uploadedVideoURL = upload.shareUrl;
                break;
            }
    }
    // The button needs a signature as well as a sign-in: without one, an earlier upload of the
    // same movie couldn't be recognised.
    video.shouldShowUploadButton = isLoggedIn && isSigned && !video.uploadedVideoURL;
    // The limit itself is excluded: 999,999,999 bytes leaves the button enabled, 1,000,000,000
    // disables it. A size that can't be read counts as 0 and leaves it enabled.
    video.shouldEnableUploadButton = uploadMaxFileSizeInBytes > static_cast<double>(fileSize(path).value_or(0));
    const auto seconds = environment.movieDuration ? environment.movieDuration(path) : std::nullopt;
    DurationFormatter formatter;
    formatter.displayHours = DurationFormatter::DisplayHours::yes;
    // A length that can't be read or formatted gives an empty label, not a zero duration.
    video.durationLabel = seconds ? formatter.string(*seconds).value_or("") : "";
    // The picture is the frame halfway through: a 90-second movie uses second 45. An unknown,
    // infinite or NaN length falls back to the first frame.
    video.image = {file.path, seconds && std::isfinite(*seconds) ? *seconds / 2 : 0.0};
    return video;
}

std::string LibraryPresenter::dateLabel(Date date, bool uses24HourClock) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = std::chrono::system_clock::to_time_t(date);
    // localtime_r fills a local struct; localtime shares one static buffer, which wouldn't do here
    // because labels are also made on the worker.
    std::tm local{};
    localtime_r(&time, &local);
    char clock[16];
    // The 12-hour form maps hour 0 to (0 + 11) % 12 + 1 = 12 and hour 13 to 24 % 12 + 1 = 1. So
    // 14:07 on 5 March reads "5 Mar, 14:07" or "5 Mar, 02:07 PM".
    if (uses24HourClock)
        std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
    else
        std::snprintf(clock, sizeof clock, "%02d:%02d %s", (local.tm_hour + 11) % 12 + 1, local.tm_min,
                      local.tm_hour < 12 ? "AM" : "PM");
    return std::to_string(local.tm_mday) + " " + months[local.tm_mon] + ", " + clock;
}

void LibraryPresenter::track(const std::string& event, AnalyticsProperties properties) {
    if (environment_.events) environment_.events->track(event, std::move(properties));
}

void LibraryPresenter::openFile(const std::string& path) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor_) return;
    const fs::path file(path);
    // The comparison includes the dot and is case-sensitive; anything that isn't a project goes to
    // openFile().
    if (file.extension().string() == "." + std::string(fileExtension(SorvenFileType::project)))
        interactor_->openTimelineInMainView(file);
    else
        interactor_->openFile(file);
    track("library_file_open_finder", nameAndExtension(file));
}

void LibraryPresenter::showInFinder(const std::optional<std::string>& path) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor_) return;
    // No path is a valid request and is passed on as such, but no event is sent, as there is no
    // file to name.
    interactor_->showInFinder(path ? std::optional<fs::path>(*path) : std::nullopt);
    if (path) track("library_file_open_finder", nameAndExtension(*path));
}

void LibraryPresenter::openInBrowser(const std::string& url) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor_) return;
    interactor_->openURL(url);
    // The query and fragment are cut off first, so "/v/clip.mp4?t=3" is reported as "clip.mp4".
    // With neither present, find_first_of returns npos and the whole address is kept.
    track("library_file_open_browser", nameAndExtension(fs::path(url.substr(0, url.find_first_of("?#")))));
}

void LibraryPresenter::uploadVideo(const std::string& path, const std::shared_ptr<LibraryItemState>& item) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Set before the interactor is asked, so that progress it reports is not overwritten with 0.
    if (item) item->setUploadProgress(0);
    if (!interactor_) return;
    const auto size = static_cast<std::int64_t>(fileSize(path).value_or(0));
    const auto seconds = environment_.movieDuration ? environment_.movieDuration(path) : std::nullopt;
    // A movie gone or unreadable since it was listed has no length: its
    // upload is refused by the service rather than guessed here.
    std::int64_t duration = 0;
    // Converting a double outside the int64 range is undefined, and the type ends near 9.22e18, so
    // NaN, infinite and huge lengths stay 0. Fractions are dropped: 12.9 seconds is sent as 12.
    if (seconds && std::isfinite(*seconds) && std::fabs(*seconds) < 9.2e18)
        duration = std::int64_t(std::trunc(*seconds));
    interactor_->uploadVideo(path, duration, size, item);
    track("library_file_upload",
          {{"name", fs::path(path).filename().string()}, {"size", size}, {"duration", duration}});
}

void LibraryPresenter::uploadProgressChanged(const std::shared_ptr<LibraryItemState>& item, int percent) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (item) item->setUploadProgress(percent);
}

void LibraryPresenter::uploadSucceeded(const std::shared_ptr<LibraryItemState>& item, const std::string& url) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!item) return;
    // The address goes in before the progress is cleared, because each setter notifies the widget.
    // The other way round, the item would for one redraw be neither uploading nor uploaded, and
    // could show the upload button again.
    item->setUploadedFileURL(url);
    item->setUploadProgress(std::nullopt);
}

void LibraryPresenter::uploadFailed(const std::string& path, const std::shared_ptr<LibraryItemState>& item) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The dialog gets the same item, so a second attempt reports into the state the grid already
    // shows.
    if (auto view = view_.lock()) view->showUploadFailedDialog(path, item);
    if (item) item->setUploadProgress(std::nullopt);
}

void LibraryPresenter::projectOpened() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The view is held weakly; once it is gone, the report is dropped.
    if (auto view = view_.lock()) view->showMainWindow();
}

void LibraryPresenter::renameFailed() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (auto view = view_.lock()) view->showRenameFailedDialog();
}

}  // namespace sorven::library
