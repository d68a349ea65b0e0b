// The data side of the library window. Follows the media library's current
// folder and publishes its projects, exported movies and pictures (newest
// first), the signatures this installation gave the movies, the signed-in
// user's uploaded videos and whether a user is signed in; carries out the
// file actions the presenter and the grid forward (upload, open, reveal,
// rename, delete) and builds an uploaded video's web link.
//
// Signatures are read on the worker, remembered per (path, size, mtime), and
// published together with the list they belong to. The uploaded-video pages
// of one user never reach another: every sign-in or sign-out starts a new
// generation, clears the list, and drops the pages of the old one.
//
// Main loop (`Environment::main`): operations that reach the engine hop
// there when called from elsewhere on the GUI thread. The worker only
// digests files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/library/presenter/LibraryItemState.h"
#include "app/library/presenter/LibraryViewProtocol.h"
#include "app/library/presenter/Workspace.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"
#include "app/model/shared/MainThread.h"
#include "kit/account/SorvenAPI.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/messages/RecordingLibrary.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {
class LibraryFolder;
class SorvenNotificationCenter;
}  // namespace sorven

namespace sorven::library {

class LibraryInteractor final : public UserLoggedStateChanges, public std::enable_shared_from_this<LibraryInteractor> {
public:
    using File = RecordingLibrary::File;
    using Signatures = std::map<std::string, std::string>;  // path -> base64 signature
    using SignatureReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    // Pages fetched for one user at most, whatever the service says.
    static constexpr int maximumUploadPages = 200;

    struct Environment {
        Executor* main = nullptr;
        WorkQueue* worker = nullptr;
        AnyPublisher<std::shared_ptr<LibraryFolder>> folders;
        std::function<std::filesystem::path()> rootURL;
        // The stored signature of a movie (FileSigner); any thread.
        SignatureReader signature;
        SorvenAPI* api = nullptr;
        std::function<bool()> isSignedIn;
        std::function<std::optional<std::string>()> accessToken;
        std::string directLoginEndpoint;
        std::string shareEndpoint;
        EventSink* events = nullptr;
        DialogHost* dialogs = nullptr;
        Workspace* workspace = nullptr;
        std::function<bool()> isRecording;
        // The open project's package.
        std::function<std::optional<std::filesystem::path>()> currentProject;
        // Saves the open project, then opens the package; `opened` runs once
        // it is the current project.
        std::function<void(const std::filesystem::path&, std::function<void()> opened)> openProject;
        std::function<void()> cleanUnusedCache;
    };

    // Made, subscribed and registered for sign-in changes with
    // `notificationCenter`, which outlives it; the presenter ends that
    // (`stopFollowingSignIns`) when it goes.
    static std::shared_ptr<LibraryInteractor> make(Environment environment,
                                                   SorvenNotificationCenter& notificationCenter);
    ~LibraryInteractor() override;

    Published<bool> isLoggedIn{false};
    Published<std::vector<File>> files;
    Published<Signatures> videoSignatures;
    Published<std::vector<UploadedVideo>> uploadedVideos;

    void setPresenter(std::weak_ptr<LibraryInteractorOutputProtocol> presenter) { presenter_ = std::move(presenter); }
    // Unregisters from the registry `make` registered with; the registry
    // holds the interactor until then.
    void stopFollowingSignIns();

    // These three may be called from any thread, the toolkit's events among
    // them: they carry on as a task of the main loop.
    void uploadVideo(const std::string& path, std::int64_t duration, std::int64_t fileSize,
                     const std::shared_ptr<LibraryItemState>& item);
    void openTimelineInMainView(const std::filesystem::path& package);
    void deleteFile(const std::filesystem::path& file);
    void renameFile(const std::filesystem::path& file, const std::string& name);
    void showInFinder(const std::optional<std::filesystem::path>& file);
    // Only http(s) pages: the link may come from the service.
    void openURL(const std::string& url);
    // An entry of the library, in its default application.
    void openFile(const std::filesystem::path& file);
    std::string shareURL(const std::string& hash) const;
    std::optional<std::filesystem::path> lastFileURL() const;
    void getUploadedVideosInfo(std::optional<std::int64_t> page);

    void userLoggedIn(const User& user) override;
    void userLoggedOut() override;

    // The link of an uploaded video: the direct-login endpoint carrying the
    // token and the share page, when the endpoint is https and a token is
    // stored; the share page otherwise.
    static std::string shareURL(const std::string& hash, const std::optional<std::string>& token,
                                const std::string& directLoginEndpoint, const std::string& shareEndpoint);
    static bool isWebURL(const std::string& url);
    // Projects, movies and pictures of a listing, newest first.
    static std::vector<File> displayableFiles(const std::vector<File>& listing);

private:
    LibraryInteractor(Environment environment, SorvenNotificationCenter& notificationCenter);
    void start();
    void subscribeToFiles(const std::shared_ptr<LibraryFolder>& folder);
    void libraryFilesDidChange(const std::vector<File>& listing);
    void fetchPage(std::uint64_t generation, std::optional<std::int64_t> page, int count);
    void pageArrived(const Result<UploadedVideos, HttpError>& result);
    bool isInsideLibrary(const std::filesystem::path& file) const;
    std::shared_ptr<LibraryInteractorOutputProtocol> presenter() const { return presenter_.lock(); }

    // Signatures found so far, by what identifies a file's bytes cheaply.
    struct SignatureCache {
        using Key = std::tuple<std::string, std::uintmax_t, std::int64_t>;
        Mutex mutex;
        std::map<Key, std::string> entries SORVEN_GUARDED_BY(mutex);
    };
    static Signatures readSignatures(const std::vector<std::string>& videos, SignatureCache& cache,
                                     const SignatureReader& signature);

    Environment environment_;
    SorvenNotificationCenter& notificationCenter_;
    MainThread mainThread_;
    std::weak_ptr<LibraryInteractorOutputProtocol> presenter_;
    std::shared_ptr<LibraryFolder> folder_;
    std::shared_ptr<SignatureCache> signatureCache_ = std::make_shared<SignatureCache>();
    std::uint64_t listingGeneration_ = 0;
    std::uint64_t userGeneration_ = 0;
    CancellableSet cancellables_;
    Cancellable libraryFilesCancellable_;
};

}  // namespace sorven::library
