/*
 * Fills one Environment with the pointers and callbacks through which the library module reaches
 * the rest of the application. Sign-in, recording and project state are wrapped in lambdas and
 * read when the module asks, while the endpoints and the clock format are read once, here. The
 * queues, dialogs and workspace are function statics, so all environments made here share them.
 * Interactor, presenter and view get the same events object.
 */
#include "app/library/view/LibraryServices.h"

#include "app/library/view/DesktopWorkspace.h"
#include "app/library/view/LibraryDialogs.h"
#include "app/model/uikit/ClockFormat.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/Constants.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/scenes/library/LibraryCacheManager.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/timeline/signing/FileSigner.h"

namespace sorven::library {

LibraryWireFrame::Environment standardLibraryEnvironment(
    Engine& engine, const ProcessServices& services, EventSink& events,
    std::function<void(const std::filesystem::path&, std::function<void()> opened)> openProject,
    std::function<void()> showMainWindow) {
    // Process-wide: digests still under way when a window closes finish here.
    static DispatchQueue signatures("co.sorven.Library.signatures");
    // A queue apart from the one for signatures, so the presenter's work does not line up behind
    // long digests.
    static DispatchQueue sections("co.sorven.Library.sections");
    static LibraryDialogs dialogs;
    static DesktopWorkspace workspace;
    const auto& constants = Constants::conditionalConstants();

    LibraryWireFrame::Environment e;
    auto& i = e.interactor;
    i.main = &services.main;
    i.worker = &signatures;
    i.folders = services.library->folderPublisher();
    // Asks the library on each call instead of storing a path, so the answer is the root as it is
    // at that moment.
    i.rootURL = [library = services.library] { return library->rootURL(); };
    i.signature = [&signer = services.signer](const std::filesystem::path& file) {
        return signer.getFileSignature(file);
    };
    i.api = &services.api;
    // Signed in means that the account holds a user at the time of the call. The token below comes
    // from the settings instead, so the two are separate checks.
    i.isSignedIn = [&account = services.account] { return account.user().has_value(); };
    i.accessToken = [] { return PersistentSettings::accessToken().wrappedValue(); };
    i.directLoginEndpoint = constants.SorvenAccountsDirectLoginEndpoint;
    i.shareEndpoint = constants.SorvenShareEndpoint;
    i.events = &events;
    i.dialogs = &dialogs;
    i.workspace = &workspace;
    i.isRecording = [&recordings = engine.recordings()] { return recordings.isRecording(); };
    // Nothing stands for two cases: there is no current timeline, or the current one has no file
    // path.
    i.currentProject = [&timelines = engine.timelines()]() -> std::optional<std::filesystem::path> {
        const auto timeline = timelines.currentTimeline();
        return timeline ? timeline->filePathURL() : std::nullopt;
    };
    i.openProject = std::move(openProject);
    i.cleanUnusedCache = [&cache = services.libraryCache] { cache.cleanUnusedElements(); };

    e.presenter.main = &services.main;
    e.presenter.worker = &sections;
    e.presenter.events = &events;
    // A movie whose length cannot be read gives nothing rather than 0, so the presenter can tell
    // an unknown length from an empty movie.
    e.presenter.movieDuration = [](const std::filesystem::path& file) -> std::optional<double> {
        const auto length = movieLength(file);
        if (!length.ok()) return std::nullopt;
        return length.value().seconds();
    };
    // Evaluated now, so a later change of the clock format reaches only environments made after
    // it.
    e.presenter.uses24HourClock = uses24HourClock("");

    // The same dialogs object the interactor uses.
    e.view.dialogs = &dialogs;
    e.view.events = &events;
    e.view.showMainWindow = std::move(showMainWindow);
    return e;
}

}  // namespace sorven::library
