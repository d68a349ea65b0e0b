/*
 * Turns folder listings into published state in three hops: a listing arrives on the main loop,
 * the worker looks up the movies' signatures, and the main loop publishes both together. Uploaded
 * videos arrive page by page, each answer asking for the next. Two counters, one for listings and
 * one for users, are raised when earlier work goes stale, and each late result compares its own
 * number before it touches state. Callbacks hold the interactor weakly, so pending work does not
 * keep it alive.
 */
#include "app/library/presenter/LibraryInteractor.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/library/presenter/LibraryFileActions.h"
#include "app/model/shared/RunOnMain.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/http/FormEncoding.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/scenes/library/SorvenFileType.h"

namespace sorven::library {

namespace fs = std::filesystem;

std::shared_ptr<LibraryInteractor> LibraryInteractor::make(Environment environment,
                                                           SorvenNotificationCenter& notificationCenter) {
    // The work is split in two because start needs weak_from_this and shared_from_this, which have
    // no owner to refer to until the constructor has returned and a shared_ptr holds the object.
    std::shared_ptr<LibraryInteractor> interactor(new LibraryInteractor(std::move(environment), notificationCenter));
    interactor->start();
    return interactor;
}

// mainThread_ reads the member environment_, not the parameter, which has been moved from by then.
// This relies on environment_ being declared before mainThread_.
LibraryInteractor::LibraryInteractor(Environment environment, SorvenNotificationCenter& notificationCenter)
    : environment_(std::move(environment)), notificationCenter_(notificationCenter), mainThread_(environment_.main) {}

LibraryInteractor::~LibraryInteractor() = default;

// This cannot be left to the destructor: while the registry holds its shared reference, the
// destructor does not run.
void LibraryInteractor::stopFollowingSignIns() { notificationCenter_.unregisterObserver<UserLoggedStateChanges>(this); }

void LibraryInteractor::start() {
    // The subscription is stored in cancellables_, which this object owns; a strong reference in
    // the sink would be a cycle.
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    cancellables_.insert(
        environment_.folders.receiveOn(*environment_.main).sink([weak](const std::shared_ptr<LibraryFolder>& folder) {
            if (auto self = weak.lock()) self->subscribeToFiles(folder);
        }));
    notificationCenter_.registerObserver<UserLoggedStateChanges>(shared_from_this());
    if (environment_.cleanUnusedCache) environment_.cleanUnusedCache();
    // Runs on the main loop because getUploadedVideosInfo checks for that thread. Without an
    // isSignedIn function the user counts as signed out, but the first page is requested either
    // way.
    runOnMain(environment_.main, weak_from_this(), [](LibraryInteractor& self) {
        self.isLoggedIn = self.environment_.isSignedIn && self.environment_.isSignedIn();
        self.getUploadedVideosInfo(std::nullopt);
    });
}

void LibraryInteractor::subscribeToFiles(const std::shared_ptr<LibraryFolder>& folder) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    folder_ = folder;
    // The new subscription ends the old folder's, and its listings in flight
    // are dropped by the generation.
    ++listingGeneration_;
    if (!folder) {
        libraryFilesCancellable_ = Cancellable();
        return;
    }
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    // A listing of the previous folder may already be queued for the main loop when the folder
    // changes. folder_ was replaced above, so such a listing fails the pointer comparison and is
    // dropped. The raw pointer is only compared, never dereferenced, and the sink does not keep
    // the folder alive.
    libraryFilesCancellable_ = folder->filesPublisher()
                                   .receiveOn(*environment_.main)
                                   .sink([weak, folder = folder.get()](const std::vector<File>& listing) {
                                       auto self = weak.lock();
                                       if (self && self->folder_.get() == folder) self->libraryFilesDidChange(listing);
                                   });
}

std::vector<LibraryInteractor::File> LibraryInteractor::displayableFiles(const std::vector<File>& listing) {
    std::vector<File> shown;
    std::copy_if(listing.begin(), listing.end(), std::back_inserter(shown),
                 [](const File& file) { return file.isTimeline() || file.isClip() || file.isImage(); });
    // The sort is stable, so files with the same creation date keep the order of the listing
    // instead of changing places between updates.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const File& a, const File& b) { return a.creationDate > b.creationDate; });
    return shown;
}

void LibraryInteractor::libraryFilesDidChange(const std::vector<File>& listing) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    auto shown = displayableFiles(listing);
    std::vector<std::string> videos;
    for (const auto& file : shown)
        if (file.isClip()) videos.push_back(file.path);
    // Each listing takes a new number, and only the newest may publish. If listing 5 arrives while
    // the worker is busy with 4, the result of 4 comes back, finds 5 in listingGeneration_ and is
    // dropped. The worker task captures the shared cache and copies of what it needs, not the
    // interactor, which may be gone before the task runs.
    const auto generation = ++listingGeneration_;
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    // Digesting movies reads their first MiB each: never on the main loop.
    environment_.worker->post([weak, generation, videos = std::move(videos), shown = std::move(shown),
                               cache = signatureCache_, signature = environment_.signature,
                               main = environment_.main]() mutable {
        auto signatures = readSignatures(videos, *cache, signature);
        runOnMain(
            main, weak,
            [generation, signatures = std::move(signatures),
             shown = std::move(shown)](LibraryInteractor& self) mutable {
                if (generation != self.listingGeneration_) return;
                std::int64_t projects = 0, movies = 0, images = 0;
                for (const auto& file : shown) {
                    projects += file.isTimeline();
                    movies += file.isClip();
                    images += file.isImage();
                }
                // Counted before shown is moved into files below.
                const auto total = static_cast<std::int64_t>(shown.size());
                // Set before files, so code that reacts to the new list already finds the
                // signatures that belong to it.
                self.videoSignatures = signatures;
                self.files = std::move(shown);
                if (self.environment_.events)
                    self.environment_.events->track(
                        "library_files_changed",
                        AnalyticsProperties{
                            {"total_files", total}, {"projects", projects}, {"video", movies}, {"image", images}});
            },
            MainHop::alwaysPost);
    });
}

// Looks each movie up by path, size and modification time, and calls the reader only on a miss. A
// movie that cannot be examined, for instance because it was deleted after the listing, or that
// has no signature is left out of the result; uploadVideo later refuses a path that is missing
// here.
LibraryInteractor::Signatures LibraryInteractor::readSignatures(const std::vector<std::string>& videos,
                                                                SignatureCache& cache,
                                                                const SignatureReader& signature) {
    Signatures signatures;
    for (const auto& path : videos) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) continue;
        // The time is a single count of nanoseconds: 12 s and 5 ns give 12,000,000,005. A
        // rewritten movie with a new size or time gets a new key, so its old signature is not
        // reused.
        const SignatureCache::Key key{path, static_cast<std::uintmax_t>(status.st_size),
                                      std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
        {
            // The lock covers the map alone and is released before the slow read below. Two runs
            // may therefore digest the same movie at once; both then store under the same key.
            MutexLock lock(cache.mutex);
            if (auto found = cache.entries.find(key); found != cache.entries.end()) {
                signatures[path] = found->second;
                continue;
            }
        }
        // Only found signatures are kept: a movie signed later must be seen.
        if (auto found = signature ? signature(path) : std::nullopt) {
            MutexLock lock(cache.mutex);
            cache.entries[key] = *found;
            signatures[path] = *found;
        }
    }
    return signatures;
}

void LibraryInteractor::getUploadedVideosInfo(std::optional<std::int64_t> page) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    fetchPage(userGeneration_, page, 0);
}

// Fetches one page and, from its callback, the next. The count starts at 0, so the request with
// count 199 is the last of the 200 allowed. An absent page counts as 1, so the first answer must
// name page 2 or higher to go on. The callback uses the state without hopping, so the API has to
// answer on the main loop, which pageArrived checks.
void LibraryInteractor::fetchPage(std::uint64_t generation, std::optional<std::int64_t> page, int count) {
    if (!environment_.api) return;
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    environment_.api->getUploadedVideos(page,
                                        [weak, generation, page, count](Result<UploadedVideos, HttpError> result) {
                                            auto self = weak.lock();
                                            // Pages asked for by the previous user belong to nobody now.
                                            if (!self || generation != self->userGeneration_) return;
                                            // Comes before the stop conditions, so the last page
                                            // is kept and a failed one is logged.
                                            self->pageArrived(result);
                                            if (!result.ok()) return;
                                            const auto& answer = result.value();
                                            if (!answer.items || answer.items->empty() || !answer.next) return;
                                            // A service that does not move on would be paged for ever.
                                            if (*answer.next <= page.value_or(1) || count + 1 >= maximumUploadPages)
                                                return;
                                            self->fetchPage(generation, answer.next, count + 1);
                                        });
}

void LibraryInteractor::pageArrived(const Result<UploadedVideos, HttpError>& result) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!result.ok()) {
        const HttpError& error = result.error();
        // Offline, or the service out of reach: usual, and said once.
        if (error.code == HttpError::Code::transport && !error.statusCode) {
            Log::debug("Video info unreachable: " + error.localizedDescription());
            Log::warning("Video info unreachable: the library shows no upload details", true);
        } else
            Log::error("Error loading video info: " + error.localizedDescription());
        return;
    }
    const auto& items = result.value().items;
    if (!items || items->empty()) return;
    // The page is appended to a copy that is then assigned whole, so observers see complete pages.
    // An empty page returns above and publishes nothing.
    auto list = uploadedVideos.get();
    list.insert(list.end(), items->begin(), items->end());
    uploadedVideos = std::move(list);
}

void LibraryInteractor::userLoggedIn(const User&) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Must come before the fetch below, which takes the current number with it; raised afterwards,
    // it would make the new user's own pages look stale.
    ++userGeneration_;
    // Another account's uploads must not show, even for the moment before
    // the new first page arrives.
    uploadedVideos = std::vector<UploadedVideo>{};
    isLoggedIn = true;
    getUploadedVideosInfo(std::nullopt);
}

void LibraryInteractor::userLoggedOut() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Needed although no fetch follows: a page still on its way would otherwise refill the list
    // cleared here.
    ++userGeneration_;
    isLoggedIn = false;
    uploadedVideos = std::vector<UploadedVideo>{};
}

// Needs the signature published with the current list; without one, or without an API, the item is
// told of the failure and nothing is sent. The hop copies its arguments, since the caller's
// references may be gone when the task runs. The callbacks share ownership of the item but hold
// the interactor weakly: once it or its presenter is gone, progress and result are dropped.
void LibraryInteractor::uploadVideo(const std::string& path, std::int64_t duration, std::int64_t fileSize,
                                    const std::shared_ptr<LibraryItemState>& item) {
    if (!environment_.main->isCurrent())
        return runOnMain(environment_.main, weak_from_this(),
                         [=](LibraryInteractor& self) { self.uploadVideo(path, duration, fileSize, item); });
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto signatures = videoSignatures.get();
    const auto signature = signatures.find(path);
    if (signature == signatures.end() || !environment_.api) {
        if (auto output = presenter()) output->uploadFailed(path, item);
        Log::error("Attempt to upload unsigned video");
        return;
    }
    SorvenAPI::FileData data{signature->second, duration, fileSize};
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    environment_.api->uploadVideo(
        path, data,
        [weak, item](int percent) {
            if (auto self = weak.lock())
                if (auto output = self->presenter()) output->uploadProgressChanged(item, percent);
        },
        [weak, item, path](Result<UploadVideoResponse, HttpError> result) {
            auto self = weak.lock();
            auto output = self ? self->presenter() : nullptr;
            if (!output) return;
            if (result.ok()) return output->uploadSucceeded(item, self->shareURL(result.value().hash));
            Log::error("Failed to upload video: " + result.error().localizedDescription());
            output->uploadFailed(path, item);
        });
}

std::string LibraryInteractor::shareURL(const std::string& hash) const {
    return shareURL(hash, environment_.accessToken ? environment_.accessToken() : std::nullopt,
                    environment_.directLoginEndpoint, environment_.shareEndpoint);
}

std::string LibraryInteractor::shareURL(const std::string& hash, const std::optional<std::string>& token,
                                        const std::string& directLoginEndpoint, const std::string& shareEndpoint) {
    std::string share = shareEndpoint;
    if (!share.empty() && share.back() != '/') share += '/';
    share += FormEncoding::percentEncodedSegment(hash);
    // The token travels only where nobody on the way can read it.
    if (!token || token->empty() || directLoginEndpoint.rfind("https://", 0) != 0 || directLoginEndpoint.size() <= 8)
        return share;
    // An existing query or fragment is cut off, so that "?token=" starts the query and does not
    // end up inside a fragment. The share page is encoded again as a whole, which keeps its own
    // special characters within the redirect value.
    std::string base = directLoginEndpoint.substr(0, directLoginEndpoint.find_first_of("?#"));
    return base + "?token=" + FormEncoding::percentEncodedQueryComponent(*token) +
           "&redirect=" + FormEncoding::percentEncodedQueryComponent(share);
}

bool LibraryInteractor::isWebURL(const std::string& url) {
    auto lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return (lower.rfind("https://", 0) == 0 && url.size() > 8) || (lower.rfind("http://", 0) == 0 && url.size() > 7);
}

// Accepts direct entries of the root, not files deeper down. The comparison is on normalised text
// and reads no disk: "x/../a" under the root counts as "a". A trailing slash is dropped from the
// root, as in removeLibraryEntry, or no parent path would equal it.
bool LibraryInteractor::isInsideLibrary(const fs::path& file) const {
    if (!environment_.rootURL) return false;
    auto root = environment_.rootURL().lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    return file.lexically_normal().parent_path() == root;
}

void LibraryInteractor::openTimelineInMainView(const fs::path& package) {
    if (!environment_.main->isCurrent())
        return runOnMain(environment_.main, weak_from_this(),
                         [package](LibraryInteractor& self) { self.openTimelineInMainView(package); });
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // While recording, the request ends here with a dialog at most; projectOpened is not called.
    if (environment_.isRecording && environment_.isRecording()) {
        if (environment_.dialogs) {
            DialogOptions options;
            options.title = "Unable to open project";
            options.message = "Stop the recording before opening another project.";
            options.buttons = {DialogButton::ok()};
            environment_.dialogs->show(std::move(options));
        }
        return;
    }
    if (!environment_.openProject) return;
    std::weak_ptr<LibraryInteractor> weak = weak_from_this();
    environment_.openProject(package, [weak] {
        if (auto self = weak.lock())
            if (auto output = self->presenter()) output->projectOpened();
    });
}

void LibraryInteractor::renameFile(const fs::path& file, const std::string& name) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto target = renameTarget(file, name);
    // The order matters: the disk is touched only once the name and the folder have passed.
    // renameNoReplace returns an error code that is true on failure, hence the negation. The
    // presenter hears of a failure without its cause, and of a success nothing.
    const bool renamed = target && isInsideLibrary(file) && !renameNoReplace(file, *target);
    if (!renamed)
        if (auto output = presenter()) output->renameFailed();
}

void LibraryInteractor::deleteFile(const fs::path& file) {
    if (!environment_.main->isCurrent())
        return runOnMain(environment_.main, weak_from_this(),
                         [file](LibraryInteractor& self) { self.deleteFile(file); });
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The project being recorded into keeps its files.
    if (environment_.isRecording && environment_.isRecording() && environment_.currentProject) {
        // Both paths are normalised, so a different spelling of the same package still matches.
        const auto current = environment_.currentProject();
        if (current && current->lexically_normal() == file.lexically_normal()) return;
    }
    // No isInsideLibrary test is needed, as removeLibraryEntry refuses anything but a direct entry
    // itself. Its error is dropped, so a failed deletion is not reported.
    if (environment_.rootURL) (void)removeLibraryEntry(environment_.rootURL(), file);
}

// Takes the end of the folder's own listing, before displayableFiles filters and sorts it, so the
// result can be a file the grid does not show.
std::optional<fs::path> LibraryInteractor::lastFileURL() const {
    if (!folder_) return std::nullopt;
    const auto listing = folder_->files();
    if (listing.empty()) return std::nullopt;
    return fs::path(listing.back().path);
}

void LibraryInteractor::showInFinder(const std::optional<fs::path>& file) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!environment_.workspace) return;
    // Falls back step by step: the given file, then the last one listed, then the root folder.
    if (file) return environment_.workspace->revealInFileManager(*file);
    if (auto last = lastFileURL()) return environment_.workspace->revealInFileManager(*last);
    if (environment_.rootURL) environment_.workspace->revealInFileManager(environment_.rootURL());
}

void LibraryInteractor::openURL(const std::string& url) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!environment_.workspace) return;
    // A link from the service could name any scheme, a command's among them.
    if (!isWebURL(url)) return Log::warning("The library opens only web pages in the browser");
    environment_.workspace->open(url);
}

void LibraryInteractor::openFile(const fs::path& file) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!environment_.workspace) return;
    if (!isInsideLibrary(file)) return Log::warning("The library opens only its own files");
    // The workspace is handed a URL here as in openURL, so the path is converted first.
    environment_.workspace->open(File::fileURL(file.string()));
}

}  // namespace sorven::library
