// The shell's start and end: the first launch and a second one forwarded
// here, and the road every quit takes (the window's frame kept, a recording
// finished, the project saved, or its changes kept for the next start when
// the save cannot be made) before the windows go.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/model/shared/RunOnMain.h"
#include "app/shell/QuitRequests.h"
#include "app/shell/ShellApplication.h"
#include "app/uikit/QtRunOnMain.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/platform/WorkerPool.h"
#include "kit/timeline/KeptChanges.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/Engine.h"

namespace sorven::shell {

void ShellApplication::launch(const QStringList& arguments) {
    const QStringList urls = urlsFromArguments(arguments, QDir::currentPath());
    runOnMain(
        &services_.main, this,
        [urls](ShellApplication& shell) {
            shell.delegate_->applicationDidFinishLaunching();
            if (!urls.isEmpty()) shell.delegate_->openURLs({urls.front().toStdString()});
            shell.offerKeptChanges();
        },
        MainHop::alwaysPost);
}

void ShellApplication::offerKeptChanges() {
    KeptChangesOffer::Environment e;
    e.dialogs = dialogs_.get();
    e.find = [this](std::function<void(std::vector<KeptChanges>)> answer) {
        // Off the main loop: the files may be large, and are read whole.
        // The shell is looked at again on the main loop only.
        services_.workers.post([owner = QPointer<ShellApplication>(this), &main = services_.main,
                                answer = std::move(answer)]() mutable {
            auto found = KeptChanges::find(standardKeepingPlaces(KeptChanges::placesName));
            for (const auto& [file, why] : found.refused)
                Log::error("Kept changes that cannot be offered back, left in place: " + file.string() + ": " + why);
            std::vector<KeptChanges> offered;
            for (auto& changes : found.kept) {
                if (!changes.alreadySaved()) {
                    offered.push_back(std::move(changes));
                    continue;
                }
                // The project holds them already (a save that the quit did
                // not wait for did land): nothing is lost by letting go.
                if (!changes.discard())
                    Log::warning("Removed the kept changes " + changes.file.string() + ": " + changes.project.string() +
                                 " holds them");
            }
            runOnMain(
                &main, owner,
                [answer = std::move(answer), offered = std::move(offered)](ShellApplication&) mutable {
                    answer(std::move(offered));
                },
                MainHop::alwaysPost);
        });
    };
    e.packageThere = [](const std::filesystem::path& package) {
        std::error_code ignored;
        return std::filesystem::is_directory(package, ignored);
    };
    e.putBack = [this](const KeptChanges& changes, std::function<void(std::error_code)> done) {
        projects_->saveCurrent([this, changes, done = std::move(done)](std::error_code) {
            // Written here on the main loop, right after the open project's
            // save reported and before the project is opened: no save of
            // the project as it was shown can land between the two.
            if (const auto error = changes.putBack()) {
                done(error);
                return;
            }
            // The changes are in the project now, whether or not it opens
            // (the opener tells why not).
            if (const auto error = changes.discard())
                Log::error("The kept changes " + changes.file.string() + " were put back but stay: " + error.message());
            projects_->open(changes.project);
            done({});
        });
    };
    e.discard = [](const KeptChanges& changes) { return changes.discard(); };
    keptChanges_ = std::make_unique<KeptChangesOffer>(std::move(e));
    keptChanges_->start();
}

void ShellApplication::secondLaunch(const QStringList& urls) {
    runOnMain(
        &services_.main, this,
        [urls](ShellApplication& shell) {
            if (urls.isEmpty())
                shell.delegate_->applicationShouldHandleReopen(shell.window_->isVisible());
            else
                shell.delegate_->openURLs({urls.front().toStdString()});
        },
        MainHop::alwaysPost);
}

void ShellApplication::quitWithoutAsking() {
    if (auto* quits = qobject_cast<QuitRequests*>(quitRequests_.data())) quits->quitWithoutAsking();
}

void ShellApplication::terminate() {
    window_->saveFrame();
    // A recording under way ends as its button ends it: its movies are
    // finished and its clip closed in the project before the project is
    // saved, bounded as the save is.
    auto& recordings = engine_.recordings();
    if (recordings.isRecording()) {
        Log::warning("Quitting during a recording: finishing it first");
        recordings.stopRecording();
        const auto& timelines = engine_.timelines();
        services_.main.runUntil(
            [&] {
                if (recordings.isRecording()) return false;
                const auto project = timelines.currentTimeline();
                const auto clips = project ? project->clips() : std::vector<ClipPtr>();
                return clips.empty() || clips.back()->isAmbient() || clips.back()->endTime.has_value();
            },
            std::chrono::seconds(10));
    }
    // Quitting takes the main view away, which saves the open project; the
    // process ends as soon as this returns, so the write is waited for.
    auto saved = std::make_shared<std::optional<std::error_code>>();
    engine_.timelines().saveCurrentTimeline([saved](std::error_code error) { *saved = error; });
    services_.main.runUntil([saved] { return saved->has_value(); }, std::chrono::seconds(5));
    // Changes the save did not write (its folder gone with its disk, a disk
    // that refuses, a save that did not answer in time) would end with the
    // process: they are kept for the next start instead.
    if (!saved->has_value() || **saved) keepUnsavedChanges(saved->value_or(std::make_error_code(std::errc::timed_out)));
    delegate_->applicationWillTerminate();
}

void ShellApplication::keepUnsavedChanges(std::error_code why) {
    const auto project = engine_.timelines().currentTimeline();
    const auto folder = project ? project->filePathURL() : std::nullopt;
    if (!folder) return;
    KeptChanges changes;
    changes.project = std::filesystem::absolute(*folder).lexically_normal();
    changes.reason = projectSaveFailureCause(why);
    changes.keptAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    try {
        changes.data = project->encode();
    } catch (const std::exception& error) {
        Log::error("The changes to " + changes.project.string() + " could not be saved (" + changes.reason +
                   ") and are lost: they could not be encoded: " + error.what());
        exitStatus_ = changesLostStatus;
        return;
    }
    // Nothing changed since the project became current: nothing is lost
    // (a new project the library never took, one opened and left as it was).
    if (changes.data == openedProjectData_) {
        Log::warning("The project " + changes.project.string() + " could not be saved (" + changes.reason +
                     "); it holds nothing it did not hold when it was opened");
        return;
    }
    // Nothing is kept where the project's folder went: below the deepest
    // folder still there above it, nor at or below the mount point of its
    // disk, should that disk be gone.
    std::vector<VanishedPlace> vanished{vanishedAbove(changes.project)};
    if (openedProjectMount_ && !openedProjectMount_->there()) vanished.push_back(openedProjectMount_->vanished());
    const auto outcome = changes.keep(standardKeepingPlaces(KeptChanges::placesName), vanished);
    if (outcome.keptAs) {
        Log::warning("The changes to " + changes.project.string() + " could not be saved (" + changes.reason +
                     "); they are kept in " + outcome.keptAs->string() + ", and the next start offers them back");
        return;
    }
    std::string refusals;
    for (const auto& refusal : outcome.refused) refusals += "; " + describe(refusal);
    Log::error("The changes to " + changes.project.string() + " could not be saved (" + changes.reason +
               ") and are lost: no folder on this computer could keep them" + refusals);
    exitStatus_ = changesLostStatus;
}

QStringList ShellApplication::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory) {
    QStringList urls;
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isLocalFile())
            urls << QFileInfo(url.toLocalFile()).absoluteFilePath();
        else if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
            urls << argument;
        else
            urls << QFileInfo(QDir(workingDirectory), argument).absoluteFilePath();
    }
    return urls;
}

bool ShellApplication::isProjectPackage(std::string_view url) {
    // Packages arrive as absolute paths; anything else is a link.
    const std::filesystem::path path(url);
    return path.is_absolute() && isTimeline(path);
}

}  // namespace sorven::shell
