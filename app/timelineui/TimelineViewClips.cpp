// The clip operations: split, the source swap after the playhead, merge,
// replacing a clip's scene, deleting one or all clips, the clip cell's menu
// and exporting a clip or the whole project.
#include <QMenu>
#include <QPointer>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/model/uikit/Palette.h"
#include "app/timelineui/ClipStrip.h"
#include "app/timelineui/PlayheadView.h"
#include "app/timelineui/TimelineView.h"
#include "app/timelineui/model/ExportDestination.h"
#include "app/timelineui/model/RecordingChecks.h"
#include "kit/core/Log.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::timelineui {

namespace {

// Scans in list order and gives the position of the clip with that id, or nothing when it is not
// there. Callers look the place up again right before an edit, because an index kept from earlier
// goes stale as soon as a clip is split, merged or deleted.
std::optional<std::size_t> indexOf(const std::vector<ClipPtr>& clips, const UuidBytes& id) {
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() == id) return i;
    return std::nullopt;
}

// Null means the clip holds no recording of that scene, and callers must check for it before they
// read the container's media file name.
ClipContainerPtr containerOfScene(const Clip& clip, const UuidBytes& sceneID) {
    for (const auto& container : clip.recordedClipContainers())
        if (container->sceneID == sceneID) return container;
    return nullptr;
}

// Which recordings gave nothing, and why: “Interview” (2026-01-01.mp4): it
// is missing; … A handful is named, the rest counted.
std::string unreadableRecordingsText(const std::vector<UnreadableRecording>& recordings) {
    // With six unreadable recordings the first four are written out and the text ends in "; and 2
    // more"; with four or fewer there is no such ending.
    constexpr std::size_t named = 4;
    std::string text;
    for (std::size_t i = 0; i < recordings.size() && i < named; ++i) {
        const auto& each = recordings[i];
        if (i > 0) text += "; ";
        text += "\u201C" + each.clipTitle + "\u201D";
        // A recording without a file name gets no empty brackets, just its title and the reason.
        if (!each.fileName.empty()) text += " (" + each.fileName + ")";
        text += ": " + each.reason;
    }
    if (recordings.size() > named) text += "; and " + std::to_string(recordings.size() - named) + " more";
    return text;
}

// A system's reason ("No space left on device") as a sentence of its own.
std::string sentence(std::string text) {
    // The empty check comes first because back() on an empty string is undefined. Text that
    // already ends in a full stop is returned unchanged.
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// The message of the "Error" dialog for an export that failed.
std::string exportErrorMessage(Exporter::ExportError error, const ExportReport& report) {
    switch (error) {
        case Exporter::ExportError::videoInputError:
        case Exporter::ExportError::audioInputError: return "The movie could not take the clip's pictures or sound.";
        // The system's reason is added when the report carries one: "No space left on device"
        // gives "The movie could not be written. No space left on device."
        case Exporter::ExportError::writingError:
            if (report.writeFailure)
                return "The movie could not be written. " + sentence(report.writeFailure.message());
            return "The movie could not be written.";
        // An empty list falls back to a general sentence, so the text never ends in a colon with
        // nothing behind it. Otherwise one recording gets the singular wording and several get the
        // plural.
        case Exporter::ExportError::readingError:
            if (report.unreadableRecordings.empty()) return "The clip's recording could not be read.";
            return std::string(report.unreadableRecordings.size() == 1 ? "The recording could not be read: "
                                                                       : "The recordings could not be read: ") +
                   unreadableRecordingsText(report.unreadableRecordings) + ".";
        case Exporter::ExportError::timingError: return "The clip's times could not be read.";
        case Exporter::ExportError::missingEndTime: return "The clip is still being recorded.";
    }
    // Reached when the value matches none of the cases above, so the dialog still has a message.
    return "The movie could not be exported.";
}

// What a movie that came back short lost, in words for the user.
std::string degradedExportMessage(const ExportReport& report) {
    // Each kind of loss adds its own phrase, and the phrases are joined at the end. A report can
    // therefore show one, two or three of them, always in the order clips, length, pictures.
    std::vector<std::string> losses;
    char text[160];
    if (report.clipsLeftOut > 0) {
        // One clip gives "1 clip could not be read and was left out", three give "3 clips could
        // not be read and were left out".
        std::snprintf(text, sizeof text, "%d %s could not be read and %s left out", report.clipsLeftOut,
                      report.clipsLeftOut == 1 ? "clip" : "clips", report.clipsLeftOut == 1 ? "was" : "were");
        losses.emplace_back(text);
        // The names are appended to the string and not printed into the fixed buffer, where long
        // titles would be cut off at its size.
        if (!report.unreadableRecordings.empty())
            losses.back() += " (" + unreadableRecordingsText(report.unreadableRecordings) + ")";
    }
    // The length is mentioned just when an expected length is known and the movie falls short of
    // it: 9.5 of 12 seconds reads "it is 9.5 s long instead of 12.0 s".
    if (report.expectedSeconds > 0 && report.movieSeconds < report.expectedSeconds) {
        std::snprintf(text, sizeof text, "it is %.1f s long instead of %.1f s", report.movieSeconds,
                      report.expectedSeconds);
        losses.emplace_back(text);
    }
    if (report.picturesDropped > 0) {
        std::snprintf(text, sizeof text, "%lld of %lld pictures are missing",
                      static_cast<long long>(report.picturesDropped), static_cast<long long>(report.pictures));
        losses.emplace_back(text);
    }
    std::string message = "The exported video is incomplete";
    // A colon opens the first loss and semicolons separate the others. With no losses the loop
    // adds nothing and the sentence still reads whole.
    for (std::size_t i = 0; i < losses.size(); ++i) message += (i == 0 ? ": " : "; ") + losses[i];
    return message + ". It has been saved to your Library.";
}

}  // namespace

// The steps shared by a split and a source swap, run once the project already holds both halves.
// Each half has its own id, so thumbnails are reloaded for both, and the clip players are rebuilt
// before the caller moves the playhead or starts a replay. A caller that changes the second half
// must do so before this call, or the old source is what gets saved.
void TimelineView::showSplit(const Timeline::SplitResult& split) {
    reloadTimeline();
    save();
    reloadFilmstrip(split.firstClip->id());
    reloadFilmstrip(split.secondClip->id());
    environment_.manager->player().createNewClipPlayers();
}

void TimelineView::didClickSplitClip(const ClipPtr& clip, double fraction) {
    const auto project = timeline();
    if (!project || !clip) return;
    // The project may refuse the split. Nothing has been touched at that point, so returning
    // leaves the strip, the file and the undo history as they were.
    const auto split = project->splitClip(clip, fraction);
    if (!split) return;
    showSplit(*split);
    // The second half sits right after the first: splitting the clip at index 2 leaves the halves
    // at 2 and 3, and the replay starts at 3, the point of the cut.
    replayAtClipStart(static_cast<std::size_t>(split->originalClipIndex) + 1);
    track("clip_split", {{"clip", clip->title}});
    history_.registerSplit(project, *split);
}

// Splits the clip at the playhead and gives the second half another recorded scene, so the part
// before the playhead keeps its picture.
void TimelineView::swapClipSource(const UuidBytes& sceneID, const std::string& sceneTitle, const ClipPtr& clip) {
    // Off the main loop the call posts itself and returns. The capture copies the id, the title
    // and the clip pointer, since the references may be gone when the task runs.
    if (!environment_.main->isCurrent())
        return runOnMain(
            environment_.main, weakSelf(), [=](TimelineView& view) { view.swapClipSource(sceneID, sceneTitle, clip); },
            MainHop::alwaysPost);
    // The playhead's centre picks the cell and, below, the place within it. With no cell under the
    // playhead there is nowhere to cut, so nothing happens.
    const auto index = clipItem(playheadCentre());
    const auto project = timeline();
    if (!index || !project || !clip) return;
    // The playhead's place within its cell.
    const double fraction = strip_->geometry().fraction(*index, playheadCentre());
    const auto split = project->splitClip(clip, fraction);
    if (!split) return;
    // The source is changed before showSplit(), so the saved project, the new thumbnails and the
    // rebuilt players all have the new scene.
    if (const auto container = containerOfScene(*clip, sceneID))
        split->secondClip->updateSource(sceneTitle, container->sceneID, container->mediaFilename);
    showSplit(*split);
    placePlayheadAtCellStart(static_cast<std::size_t>(split->originalClipIndex) + 1);
    scrubAtPlayhead();
    track("clip_swap", {{"firstClip", split->firstClip->title}, {"secondClip", split->secondClip->title}});
    // Registered after the source change, as an ordinary split record; there is no separate kind
    // of record for a swap.
    history_.registerSplit(project, *split);
}

void TimelineView::didClickMergeClip(const ClipPtr& clip, Clip::MergeDirection direction) {
    const auto project = timeline();
    if (!project || !clip) return;
    // Only two spans of one recording make one clip.
    const auto clips = project->clips();
    const auto index = indexOf(clips, clip->id());
    // canMerge() is asked first, so mergeClip() runs just for a clip still in the list and a
    // neighbour that fits. A clip gone since the menu opened ends in the same logged failure as a
    // merge the project refuses.
    const auto merge = index && canMerge(clips, *index, direction) ? project->mergeClip(clip, direction) : std::nullopt;
    if (!merge) {
        Log::error("didClickMergeClip(_:direction:): Failed to merge clip");
        return;
    }
    reloadTimeline();
    save();
    reloadFilmstrip(merge->mergedClip->id());
    // The merged clip takes the place of the first of the two: merging the clips at 2 and 3
    // replays from 2, whichever of them was clicked.
    replayAtClipStart(static_cast<std::size_t>(merge->rangeLower));
    track("clip_merge", {{"clip", clip->title}});
    history_.registerMerge(project, *merge);
}

void TimelineView::didClickReplaceScene(const ClipPtr& clip, std::size_t index, const std::string& sceneTitle,
                                        const UuidBytes& sceneID) {
    if (!clip) return;
    // A clip can only show a scene it has a recording of. The check comes before any change, so an
    // unknown scene leaves the clip alone.
    const auto container = containerOfScene(*clip, sceneID);
    if (!container) return;
    // A copy, taken before updateSource() sets the new title, because the delegate and the event
    // below need the old one.
    const std::string oldTitle = clip->title;
    clip->updateSource(sceneTitle, container->sceneID, container->mediaFilename);
    save();
    // The number and order of clips stay the same, so one cell is redrawn instead of the whole
    // strip. The player is then told to scrub again, so that the picture follows the new source.
    strip_->reloadCell(index, false);
    reloadFilmstrip(clip->id());
    environment_.manager->player().scrubAgain();
    if (auto delegate = delegate_.lock()) delegate->clipSourceChanged(clip, oldTitle, sceneTitle);
    track("clip_new_source", {{"oldTitle", oldTitle}, {"newTitle", sceneTitle}});
}

void TimelineView::didClickDeleteClip(std::size_t index) {
    const auto project = timeline();
    if (!project) return;
    const auto clips = project->clips();
    // Deleting the only clip empties the project, so it goes through deleteAllClips(), which ends
    // in emptyLook() and not in the live edge step used when clips remain.
    if (clips.size() == 1) return deleteAllClips(true);
    if (index >= clips.size() || !environment_.dialogs) return;
    // The clip is named by its id: the list may change while the dialog is up.
    const UuidBytes id = clips[index]->id();
    DialogOptions options;
    options.title = "Delete clip";
    options.message = "Are you sure you want to delete the clip? This action cannot be undone.";
    options.buttons = {DialogButton::cancel(),
                       DialogButton{"Yes",
                                    [main = environment_.main, band = weakSelf(), id] {
                                        // The answer comes from the toolkit, so the delete is
                                        // posted to the main loop through the weak reference and
                                        // is dropped if the band is gone by then.
                                        runOnMain(
                                            main, band, [id](auto& v) { v.didClickDeleteClipConfirmed(id); },
                                            MainHop::alwaysPost);
                                    },
                                    DialogButton::Role::destructivePrimary()}};
    environment_.dialogs->show(std::move(options));
}

void TimelineView::didClickDeleteClipConfirmed(const UuidBytes& clipID) {
    const auto project = timeline();
    if (!project) return;
    // A copy of the list: the clip is erased from it, and the project sees the change at
    // setClips().
    auto clips = project->clips();
    const auto index = indexOf(clips, clipID);
    // The clip may have vanished while the dialog was open; then there is nothing to delete and no
    // event is sent.
    if (!index) return;
    // Sent before the erase, while the index still points at this clip; afterwards it would name
    // the next one or run past the end.
    track("clip_delete", {{"clip", clips[*index]->title}});
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
    // Undo records count on indices this shifts.
    history_.clear();
    project->setClips(std::move(clips));
    save();
    reloadTimeline();
    liveEdgeStep();
}

void TimelineView::deleteAllClips(bool deleteRecordings) {
    if (!environment_.main->isCurrent())
        return runOnMain(
            environment_.main, weakSelf(),
            [deleteRecordings](TimelineView& view) { view.deleteAllClips(deleteRecordings); }, MainHop::alwaysPost);
    const auto project = timeline();
    if (!project) return;
    // The count is read before the clips go, or the event would report zero.
    track("all_clips_delete", {{"clips", static_cast<double>(project->clips().size())}});
    // Undo records refer to clips that are about to disappear, so they are dropped before the
    // delete.
    history_.clear();
    project->deleteAllClips(deleteRecordings);
    save();
    emptyLook();
}

// Builds the menu from the clip list as it is now. The actions keep the clip itself and run later
// as tasks of the main loop, so by then the list may differ, and the methods they call check the
// clip or its place again where they depend on it.
QMenu* TimelineView::makeClipMenu(std::size_t index, QPointF pointInCell, double cellWidth) {
    const auto project = timeline();
    if (!project || state() == TimelineManager::State::recording) return nullptr;
    const auto clips = project->clips();
    if (index >= clips.size() || clips[index]->isAmbient()) return nullptr;
    const ClipPtr clip = clips[index];
    auto* menu = new QMenu(this);
    menu->setObjectName("clipMenu");
    // The menu frees itself when it closes, so the caller must not keep the pointer. The handlers
    // copy what they need and do not touch the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TimelineView> weak(this);
    // Every action checks the recording first: a menu left open can outlive its start.
    auto guarded = [weak](std::function<void(TimelineView&)> action) {
        // Two checks for two moments: the QPointer covers a band destroyed before the click, the
        // weak reference one destroyed between the click and the task. The recording state is read
        // inside the task, since a recording can start in that gap too.
        return [weak, action] {
            if (!weak) return;
            runOnMain(
                weak->environment_.main, weak->weakSelf(),
                [action](TimelineView& view) {
                    if (view.state() == TimelineManager::State::recording) {
                        const auto refusal = recordingInProgress();
                        return view.showDialog(refusal.title, refusal.message);
                    }
                    action(view);
                },
                MainHop::alwaysPost);
        };
    };
    // Worked out once, from where the menu was opened, because the pointer has moved on to the
    // menu by the time an action is chosen. Without a fraction, Split Clip does nothing.
    const auto fraction = splitFraction(pointInCell.x(), cellWidth);
    auto* split = menu->addAction("Split Clip");
    split->setObjectName("splitClip");
    connect(split, &QAction::triggered, this, guarded([clip, fraction](TimelineView& view) {
                if (fraction) view.didClickSplitClip(clip, *fraction);
            }));
    auto* merge = menu->addMenu("Merge Clip");
    merge->setObjectName("mergeClip");
    auto* previous = merge->addAction(QStringLiteral("With Previous Clip \u21E4"));
    previous->setObjectName("mergeWithPreviousClip");
    previous->setEnabled(canMerge(clips, index, Clip::MergeDirection::previous));
    connect(previous, &QAction::triggered, this,
            guarded([clip](TimelineView& view) { view.didClickMergeClip(clip, Clip::MergeDirection::previous); }));
    auto* next = merge->addAction(QStringLiteral("With Next Clip \u21E5"));
    next->setObjectName("mergeWithNextClip");
    next->setEnabled(canMerge(clips, index, Clip::MergeDirection::next));
    connect(next, &QAction::triggered, this,
            guarded([clip](TimelineView& view) { view.didClickMergeClip(clip, Clip::MergeDirection::next); }));
    // With no neighbour to merge with on either side, the whole submenu is greyed out, including
    // its entry in the parent menu.
    merge->setEnabled(previous->isEnabled() || next->isEnabled());
    merge->menuAction()->setEnabled(merge->isEnabled());
    auto* scenes = menu->addMenu("Replace Scene");
    scenes->setObjectName("replaceScene");
    for (const auto& container : clip->recordedClipContainers()) {
        const auto scene = project->scene(container->sceneID);
        // The clip may hold a recording of a scene that the project no longer has; it has no title
        // to show and is left out.
        if (!scene) continue;
        auto* item = scenes->addAction(QString::fromStdString(scene->title()));
        item->setCheckable(true);
        // The tick marks the scene the clip shows now. A clip with no selected container has no
        // tick at all.
        item->setChecked(clip->selectedClipContainer() && container->sceneID == clip->selectedClipContainer()->sceneID);
        connect(item, &QAction::triggered, this,
                guarded([clip, index, title = scene->title(), id = scene->id()](TimelineView& view) {
                    view.didClickReplaceScene(clip, index, title, id);
                }));
    }
    menu->addSeparator();
    auto* exportClip = menu->addAction("Export Clip");
    exportClip->setObjectName("exportClip");
    connect(exportClip, &QAction::triggered, this,
            guarded([clip](TimelineView& view) { view.didClickExportClip(clip); }));
    menu->addSeparator();
    auto* remove = menu->addAction("Delete Clip");
    remove->setObjectName("deleteClip");
    connect(remove, &QAction::triggered, this, guarded([clip](TimelineView& view) {
                // The clip's place now, which earlier edits may have moved.
                const auto project = view.timeline();
                if (!project) return;
                // A clip already removed is not found, and no question is asked about it.
                if (const auto at = indexOf(project->clips(), clip->id())) view.didClickDeleteClip(*at);
            }));
    return menu;
}

// --- Export --------------------------------------------------------------------

void TimelineView::didClickExportClip(const ClipPtr& clip) {
    if (!clip) return;
    startExport(clip);
    AnalyticsProperties properties{{"clip", clip->title}, {"duration", clip->duration()}};
    const auto project = timeline();
    // Each link from the clip to its scene, base layer and camera or screen can be missing. The
    // event then goes out without that property.
    if (project && clip->selectedClipContainer())
        if (const auto scene = project->scene(clip->selectedClipContainer()->sceneID))
            if (const auto base = scene->baseLayer()) {
                if (const auto* camera = base->cameraLayer(); camera && *camera)
                    if (const auto chosen = (*camera)->camera())
                        properties["clip_camera_layer"] = chosen->description();
                // Two checks because the accessor gives a pointer to a holder: the first is for a
                // base layer of another kind, the second for a holder that is empty.
                if (const auto* screen = base->screenLayer(); screen && *screen)
                    properties["clip_screen_layer"] = (*screen)->source().id();
            }
    track("clip_export", std::move(properties));
}

void TimelineView::exportTimeline() {
    // The title bar's button and the menu call from the toolkit.
    if (!environment_.main->isCurrent())
        return runOnMain(
            environment_.main, weakSelf(), [](TimelineView& view) { view.exportTimeline(); }, MainHop::alwaysPost);
    // An empty project or a running recording is refused with a dialog, before any exporter or
    // event.
    if (const auto refusal = timelineExportRefusal(projectIsEmpty(), environment_.recordings->isRecording()))
        return showDialog(refusal->title, refusal->message);
    // The null clip is what makes this the whole project's export, in the choice of file name, of
    // exporter and of the member that holds it.
    startExport(nullptr);
    const auto project = timeline();
    if (!project) return;
    // Sets, so a layer shared between scenes counts once: three scenes of which two use the same
    // camera layer report two.
    std::set<UuidBytes> cameraLayers, screenLayers;
    const auto scenes = project->scenes();
    for (const auto& scene : scenes)
        if (const auto base = scene->baseLayer()) {
            if (const auto* camera = base->cameraLayer(); camera && *camera) cameraLayers.insert((*camera)->id());
            if (const auto* screen = base->screenLayer(); screen && *screen) screenLayers.insert((*screen)->id());
        }
    const auto clips = project->clips();
    const auto folder = project->filePathURL();
    track("timeline_export", {{"name", folder ? folder->filename().string() : std::string()},
                              {"different_camera_layers", static_cast<double>(cameraLayers.size())},
                              {"different_screen_layers", static_cast<double>(screenLayers.size())},
                              {"scenes", static_cast<double>(scenes.size())},
                              {"clips", static_cast<double>(clips.size())},
                              {"duration", sorven::totalDuration(clips)}});
}

// Takes a free name from the library, turns it into a destination, shows the progress dialog, then
// makes and starts the exporter. A failure before the start is shown at once; after it, the
// outcome arrives through exportFinished().
void TimelineView::startExport(const ClipPtr& clip) {
    // One export at a time, of either kind: the progress dialog and its background flag are shared
    // by both. The pointers are cleared in exportFinished(), which allows the next one.
    if (clipExporter_ || timelineExporter_) return;
    const auto project = timeline();
    if (!project || !environment_.libraryVideoName || !environment_.makeExporter) return;
    const auto freeName = environment_.libraryVideoName();
    if (!freeName) {
        Log::error("startExport(clip:): the library cannot take the movie: " + freeName.error().message());
        // The library's refusal is put into an otherwise empty report, so the user sees the reason
        // through the same message as a failed write.
        ExportReport report;
        report.writeFailure = freeName.error();
        return showExportResult(Exporter::ExportError::writingError, report);
    }
    const auto destination =
        exportDestination(*freeName, project->filePathURL(), clip ? ExportKind::clip : ExportKind::timeline);
    if (!destination) {
        // A project that was never given a folder has no name to export under.
        Log::error("startExport(clip:): the project has no folder");
        return showDialog("Error", projectWithoutFolderMessage);
    }
    // Reset for each export, or a dialog sent to the background last time would keep this one from
    // showing its progress.
    progressMovedToBackground_ = false;
    if (environment_.dialogs) {
        DialogOptions options;
        options.title = "Exporting\u2026";
        options.progress = true;
        options.buttons = {DialogButton{"Move to background",
                                        [main = environment_.main, band = weakSelf()] {
                                            runOnMain(
                                                main, band,
                                                [](TimelineView& view) {
                                                    view.progressMovedToBackground_ = true;
                                                    if (auto delegate = view.delegate_.lock())
                                                        delegate->exportMovedToBackground();
                                                },
                                                MainHop::alwaysPost);
                                        },
                                        DialogButton::Role::primary()}};
        progressDialog_ = environment_.dialogs->show(std::move(options));
    }
    auto exporter = environment_.makeExporter(project, clip, *destination);
    // The dialog is already up here, so it must be taken down before the error is shown.
    if (!exporter) {
        if (progressDialog_) progressDialog_->dismiss();
        progressDialog_.reset();
        return showExportResult(Exporter::ExportError::writingError, {});
    }
    (clip ? clipExporter_ : timelineExporter_) = exporter;
    // The exporter is stored before it starts, because exportFinished() reads the report from the
    // stored pointer and a second export is refused while it is set. Both callbacks can come from
    // the exporter's threads, so they only post to the main loop.
    exporter->exportMovie(
        [main = environment_.main, band = weakSelf()](double progress) {
            runOnMain(
                main, band,
                [progress](TimelineView& view) {
                    // Progress goes to one place: the dialog while it is in front, otherwise the
                    // delegate. The value is scaled by 100, so 0.25 arrives as 25.
                    const auto& dialog = view.progressDialog_;
                    if (dialog && !view.progressMovedToBackground_)
                        dialog->setProgress(progress * 100);
                    else if (auto delegate = view.delegate_.lock())
                        delegate->exportProgressChanged(progress * 100);
                },
                MainHop::alwaysPost);
        },
        [main = environment_.main, band = weakSelf()](ExportResult result) {
            runOnMain(
                main, band,
                [result = std::move(result)](TimelineView& view) mutable { view.exportFinished(std::move(result)); },
                MainHop::alwaysPost);
        });
}

void TimelineView::exportFinished(ExportResult result) {
    // After "Move to background" the dialog is not dismissed here, just released.
    if (progressDialog_ && !progressMovedToBackground_) progressDialog_->dismiss();
    progressDialog_.reset();
    if (auto delegate = delegate_.lock()) delegate->exportEnded();
    emit exportEnded();
    // A movie came back, but it may not be what was asked for.
    const auto& exporter = clipExporter_ ? clipExporter_ : timelineExporter_;
    // The report is read while the exporter is still held; the two resets below may free it. If
    // neither pointer is set, an empty report stands in.
    showExportResult(result, exporter ? exporter->report() : ExportReport{});
    clipExporter_.reset();
    timelineExporter_.reset();
}

void TimelineView::showExportResult(const ExportResult& result, const ExportReport& report) {
    // The result holds either the movie's path or an error. A path alone is not full success, so
    // the report decides between the two success messages.
    const auto* movie = std::get_if<std::filesystem::path>(&result);
    const bool degraded = movie && report.degraded();
    if (degraded) Log::warning("The exported video " + movie->string() + " is incomplete: " + report.description());
    // Without dialogs nothing is shown, but the warning about an incomplete movie has already been
    // logged.
    if (!environment_.dialogs) return;
    DialogOptions options;
    if (movie) {
        if (degraded) {
            options.title = "Export incomplete";
            options.message = degradedExportMessage(report);
        } else {
            options.title = "Video exported successfully";
            options.message = "The exported video has been saved to your Library";
        }
        // The result dialog can stay open after the band is destroyed. The button then finds the
        // weak pointer expired and does nothing.
        std::weak_ptr<TimelineView*> weak = alive_;
        options.buttons = {DialogButton{"Open Library",
                                        [weak] {
                                            auto self = weak.lock();
                                            if (self && (*self)->environment_.openLibrary)
                                                (*self)->environment_.openLibrary();
                                        },
                                        DialogButton::Role::normal(Color(0, 0, 0, 0), Palette::overlayWhite())},
                           DialogButton::ok()};
    } else {
        options.title = "Error";
        // Reached when the result holds no path, so reading the error here does not throw.
        options.message = exportErrorMessage(std::get<Exporter::ExportError>(result), report);
        options.buttons = {DialogButton::ok()};
    }
    environment_.dialogs->show(std::move(options));
}

}  // namespace sorven::timelineui
