// The shell's start and end: the first launch and a second one forwarded
// here, and the road every quit takes (the window's frame kept, a recording
// finished, the project saved) before the windows go.
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <filesystem>

#include "app/model/shared/RunOnMain.h"
#include "app/shell/QuitRequests.h"
#include "app/shell/ShellApplication.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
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
        },
        MainHop::alwaysPost);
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
    auto saved = std::make_shared<bool>(false);
    engine_.timelines().saveCurrentTimeline([saved](std::error_code) { *saved = true; });
    services_.main.runUntil([saved] { return *saved; }, std::chrono::seconds(5));
    delegate_->applicationWillTerminate();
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
