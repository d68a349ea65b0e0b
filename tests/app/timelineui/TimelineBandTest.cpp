// The timeline band offscreen over the real timeline manager, player and
// recording manager on a generated project of three clips (2.5 s, 10 s,
// 0.4 s): the strip's cells, clicking and dragging between live and
// replaying, the empty look, the clip edits with their undo records (also
// once the list changed under them), deleting, and exporting a clip or the
// project, also when the movie comes back short of its recording.
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/timelineui/PlayheadView.h"
#include "app/uikit/CustomButton.h"
#include "kit/core/Log.h"
#include "kit/timeline/export/ClipExporter.h"
#include "kit/timeline/export/TimelineExporter.h"
#include "tests/app/support/HangDeadline.h"
#include "tests/app/timelineui/TimelineBandFixture.h"

namespace sorven::timelineui::test {
namespace {

// The exports encode for real: on two cores shared with the rest of the
// suite and a build, the project's took nearly two minutes.
constexpr auto kExportDeadline = ::sorven::test::kHangDeadline;

QAction* menuAction(QMenu* menu, const char* name) {
    for (auto* action : menu->findChildren<QAction*>())
        if (action->objectName() == name) return action;
    return nullptr;
}

using State = TimelineManager::State;

TEST_F(TimelineBandFixture, CellsClickAndDragBetweenLiveAndReplaying) {
    const auto& geometry = band->collectionView()->geometry();
    ASSERT_EQ(geometry.count(), 3u);
    EXPECT_EQ(geometry.widths(), (std::vector<double>{9, 30, 6}));
    EXPECT_EQ(geometry.left(0), 8);
    EXPECT_EQ(geometry.left(1), 20);
    EXPECT_EQ(geometry.left(2), 53);
    EXPECT_EQ(manager->state(), State::live);
    EXPECT_EQ(band->viewPlayhead()->look(), PlayheadView::Look::live);
    EXPECT_EQ(band->labelTotalPlaybackDuration()->text(), "00:12");
    EXPECT_FALSE(band->buttonPlaybackNext()->isEnabled());

    // A click at three quarters of the second clip replays it from there.
    const int y = ClipStrip::cellTop + 10;
    QTest::mouseClick(band->collectionView(), Qt::LeftButton, {}, QPoint(20 + 22, y));
    settle();
    EXPECT_EQ(manager->state(), State::replaying);
    EXPECT_EQ(band->viewPlayhead()->look(), PlayheadView::Look::plain);
    ASSERT_TRUE(band->scrubProgress());
    EXPECT_EQ(band->scrubProgress()->first->id(), project->clips()[1]->id());
    EXPECT_NEAR(band->scrubProgress()->second, 22.0 / 30, 1e-9);
    EXPECT_EQ(manager->player().currentClipID(), project->clips()[1]->id());
    EXPECT_NEAR(band->playheadConstant() + PlayheadView::playheadWidth / 2.0, 42, 1e-9);
    EXPECT_TRUE(band->buttonPlaybackNext()->isEnabled());
    EXPECT_TRUE(band->buttonPlaybackPrevious()->isEnabled());
    // 2.5 s before it and three quarters of 10 s.
    EXPECT_EQ(band->labelPartialPlaybackDuration()->text(), "00:09");

    // Previous goes to this clip's start, then to the first clip's, and stays there.
    onMain([&] { band->buttonPlaybackPreviousClicked(); });
    EXPECT_EQ(manager->player().currentClipID(), project->clips()[1]->id());
    onMain([&] { band->buttonPlaybackPreviousClicked(); });
    EXPECT_EQ(manager->player().currentClipID(), project->clips()[0]->id());
    EXPECT_FALSE(band->buttonPlaybackPrevious()->isEnabled());
    onMain([&] { band->buttonPlaybackPreviousClicked(); });
    EXPECT_EQ(manager->player().currentClipID(), project->clips()[0]->id());

    // Dragging the playhead to the end goes live.
    onMain([&] { band->movePlayhead(30, 20); });
    EXPECT_EQ(manager->state(), State::replaying);
    onMain([&] { band->movePlayhead(5000, 20); });
    EXPECT_EQ(manager->state(), State::live);
    EXPECT_EQ(band->viewPlayhead()->look(), PlayheadView::Look::live);
    EXPECT_FALSE(band->buttonPlaybackNext()->isEnabled());
    EXPECT_EQ(band->playheadConstant(), geometry.liveEdgeConstant(PlayheadView::playheadWidth));

    // Skimming shows the frame under the pointer without moving the playhead.
    onMain([&] { band->skimTo(2, y); });
    EXPECT_TRUE(manager->isSkimming());
    ASSERT_TRUE(band->skimProgress());
    EXPECT_EQ(band->skimProgress()->first->id(), project->clips()[0]->id());
    EXPECT_EQ(band->skimProgress()->second, 0) << "the area before the first clip skims its start";
    onMain([&] { band->skimTo(500, y); });
    EXPECT_FALSE(manager->isSkimming());

    // The loop button cycles its three images.
    std::vector<std::string> images;
    for (int i = 0; i < 3; ++i) {
        onMain([&] { band->buttonPlaybackLoopClicked(); });
        ASSERT_TRUE(pumpUntil(
            [&] { return band->loopImageName() != (images.empty() ? "Icon-Playback-Loop" : images.back()); }));
        images.push_back(band->loopImageName());
    }
    EXPECT_EQ(images,
              (std::vector<std::string>{"Icon-Playback-Loop-All", "Icon-Playback-Loop-One", "Icon-Playback-Loop"}));
}

TEST_F(TimelineBandFixture, SplitUndoMergeAndStaleRecords) {
    const auto original = project->clips()[1];
    // The menu opened at 37.5 % of the second cell splits at 0.38.
    QMenu* menu = band->makeClipMenu(1, QPointF(0.375 * 30, 10), 30);
    ASSERT_TRUE(menu);
    menuAction(menu, "splitClip")->trigger();
    settle();
    ASSERT_EQ(project->clips().size(), 4u);
    EXPECT_NEAR(project->clips()[1]->duration(), 10 * 0.38, 1e-3);
    EXPECT_EQ(project->clips()[1]->id(), original->id());
    EXPECT_TRUE(savedCount(4));
    EXPECT_EQ(manager->state(), State::replaying);
    EXPECT_EQ(manager->player().currentClipID(), project->clips()[2]->id()) << "replays the second part";
    // The readout follows the playhead at the second part's start: 2.5 s and 3.8 s before it.
    EXPECT_EQ(band->labelPartialPlaybackDuration()->text(), "00:06");
    EXPECT_EQ(band->labelTotalPlaybackDuration()->text(), "00:12");
    EXPECT_EQ(events.count("clip_split"), 1);
    EXPECT_EQ(undo.undoActionName(), "Split clip");

    onMain([&] { undo.undo(); });
    ASSERT_EQ(project->clips().size(), 3u);
    EXPECT_EQ(project->clips()[1], original);
    EXPECT_TRUE(savedCount(3));
    EXPECT_EQ(savedClips()[1]->id(), original->id());
    onMain([&] { undo.redo(); });
    EXPECT_EQ(project->clips().size(), 4u);

    // Merging is offered only with a neighbour of the same recording; undo is named for it.
    menu = band->makeClipMenu(0, QPointF(1, 1), 9);
    EXPECT_FALSE(menuAction(menu, "mergeWithPreviousClip")->isEnabled());
    ASSERT_TRUE(menuAction(menu, "mergeWithNextClip")->isEnabled());
    menuAction(menu, "mergeWithNextClip")->trigger();
    settle();
    EXPECT_EQ(project->clips().size(), 3u);
    EXPECT_EQ(undo.undoActionName(), "Merge next");
    EXPECT_EQ(events.count("clip_merge"), 1);

    // A split, then a delete: the older record can no longer apply.
    onMain([&] { band->didClickSplitClip(project->clips()[1], 0.5); });
    ASSERT_EQ(project->clips().size(), 4u);
    onMain([&] { band->didClickDeleteClip(0); });
    ASSERT_EQ(dialogs.lastTitle(), "Delete clip");
    // The list changes while the dialog is up: the confirmed delete still takes the clip it named.
    const auto named = project->clips()[0]->id();
    auto reordered = project->clips();
    std::swap(reordered[0], reordered[3]);
    onMain([&] { project->setClips(reordered); });
    onMain([&] { ASSERT_TRUE(dialogs.shown.back()->press("Yes")); });
    const auto after = ids();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::count(after.begin(), after.end(), named), 0);
    EXPECT_EQ(manager->state(), State::live);
    onMain([&] { undo.undo(); });
    EXPECT_EQ(ids(), after) << "nothing changes";
    EXPECT_TRUE(savedCount(3));
}

TEST_F(TimelineBandFixture, TheSourceSwapAndTheSceneReplacement) {
    // The second clip also holds a screen scene's recording of its take.
    auto screen = Scene::make("Screen");
    onMain([&] { project->setScenes({scene, screen}); });
    const auto clip = project->clips()[1];
    clip->addRecordedClipContainer(std::make_shared<ClipContainer>(screen->id(), "cdisplay.mp4"));
    struct Presenter final : TimelineDelegate {
        std::vector<std::string> changes;
        void exportProgressChanged(double) override {}
        void clipSourceChanged(const ClipPtr&, const std::string& from, const std::string& to) override {
            changes.push_back(from + ">" + to);
        }
    };
    auto presenter = std::make_shared<Presenter>();
    band->setDelegate(presenter);

    // The playhead at a quarter of the clip; the part after it shows the screen.
    QTest::mouseClick(band->collectionView(), Qt::LeftButton, {}, QPoint(20 + 8, ClipStrip::cellTop + 10));
    settle();
    onMain([&] { band->swapClipSource(screen->id(), "Screen", clip); });
    ASSERT_EQ(project->clips().size(), 4u);
    EXPECT_NEAR(project->clips()[1]->duration(), 10 * 8.0 / 30, 1e-3);
    EXPECT_EQ(project->clips()[2]->selectedClipContainer()->sceneID, screen->id());
    EXPECT_EQ(project->clips()[2]->selectedClipContainer()->mediaFilename, "cdisplay.mp4");
    EXPECT_EQ(project->clips()[2]->title, "Screen");
    EXPECT_EQ(events.count("clip_swap"), 1);
    EXPECT_EQ(undo.undoActionName(), "Split clip");
    onMain([&] { undo.undo(); });
    EXPECT_EQ(project->clips().size(), 3u);

    // The menu lists the clip's scenes, the shown one checked; choosing the
    // other switches the whole clip and tells the presenter.
    QMenu* menu = band->makeClipMenu(1, QPointF(1, 1), 30);
    ASSERT_TRUE(menu);
    const auto scenes = menu->findChild<QMenu*>("replaceScene")->actions();
    ASSERT_EQ(scenes.size(), 2);
    EXPECT_TRUE(scenes[0]->isChecked());
    EXPECT_FALSE(scenes[1]->isChecked());
    scenes[1]->trigger();
    settle();
    EXPECT_EQ(clip->selectedClipContainer()->sceneID, screen->id());
    EXPECT_EQ(presenter->changes, std::vector<std::string>{"Camera>Screen"});
    EXPECT_EQ(events.count("clip_new_source"), 1);
    // Neighbours showing other scenes no longer merge with it.
    menu = band->makeClipMenu(1, QPointF(1, 1), 30);
    EXPECT_FALSE(menu->findChild<QMenu*>("mergeClip")->isEnabled());
}

TEST_F(TimelineBandFixture, AnotherProjectReplacesTheStripAndTheUndoHistory) {
    onMain([&] { band->didClickSplitClip(project->clips()[0], 0.5); });
    ASSERT_TRUE(undo.canUndo());
    const auto first = project;
    auto other = Timeline::make(manager->projectContext());
    other->setScenes({scene});
    other->setClips({makeClip(0, 20)});
    onMain([&] { manager->setCurrentTimeline(other); });
    ASSERT_TRUE(pumpUntil([&] { return band->collectionView()->clips().size() == 1; }));
    EXPECT_EQ(band->collectionView()->geometry().widths(), std::vector<double>{60});
    EXPECT_FALSE(undo.canUndo()) << "the old project's records are gone";
    EXPECT_EQ(manager->state(), State::live);
    EXPECT_EQ(band->labelTotalPlaybackDuration()->text(), "00:20");
    // The old project's list no longer reaches the strip.
    onMain([&] { first->setClips({}); });
    EXPECT_EQ(band->collectionView()->clips().size(), 1u);
}

TEST_F(TimelineBandFixture, RecordChecksAndTheEmptyLook) {
    // No microphone: asked first; Cancel changes nothing.
    hasInputDevice = false;
    onMain([&] { band->buttonRecordClicked(); });
    ASSERT_EQ(dialogs.lastTitle(), "No audio selected \U0001F507");
    EXPECT_EQ(dialogs.shown.back()->options.message, "Select a microphone source to record audio.");
    onMain([&] { dialogs.shown.back()->press("Cancel"); });
    EXPECT_EQ(manager->state(), State::live);
    EXPECT_FALSE(recordings->isRecording());

    // A menu action reached while recording is refused.
    QMenu* menu = band->makeClipMenu(2, QPointF(1, 1), 6);
    ASSERT_TRUE(menu);
    onMain([&] { manager->setState(State::recording); });
    EXPECT_FALSE(band->makeClipMenu(2, QPointF(1, 1), 6)) << "no menu while recording";
    menuAction(menu, "deleteClip")->trigger();
    settle();
    EXPECT_EQ(dialogs.lastTitle(), "Recording in progress");
    EXPECT_EQ(project->clips().size(), 3u);
    onMain([&] { band->clickClip(30); });
    EXPECT_EQ(manager->state(), State::recording) << "a click while recording does nothing";
    onMain([&] { manager->setState(State::live); });

    // The project export is refused while recording, the empty one first.
    onMain([&] { band->deleteAllClips(false); });
    EXPECT_TRUE(project->isAmbient());
    EXPECT_EQ(band->viewPlayhead()->look(), PlayheadView::Look::plain);
    EXPECT_FALSE(band->buttonPlaybackPlay()->isEnabled());
    EXPECT_EQ(band->labelPartialPlaybackDuration()->text(), "00:00");
    EXPECT_EQ(band->labelTotalPlaybackDuration()->text(), "00:00");
    onMain([&] { band->exportTimeline(); });
    EXPECT_EQ(dialogs.lastTitle(), "No recordings yet");
    EXPECT_EQ(events.count("all_clips_delete"), 1);
    EXPECT_EQ(events.count("timeline_export"), 0);
}

TEST_F(TimelineBandFixture, AClipExportsToTheProjectsNameInTheLibrary) {
    makeExporter = [](const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                      const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
        return ClipExporter::make(*timeline, *clip, destination, CompositorServices::standard(),
                                  ExportServices::standard());
    };
    const auto clip = project->clips()[0];
    onMain([&] { band->didClickExportClip(clip); });
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.lastTitle(), "Exporting\u2026");
    EXPECT_TRUE(band->isExporting());
    onMain([&] { band->didClickExportClip(project->clips()[1]); });
    EXPECT_EQ(dialogs.shown.size(), 1u) << "one export at a time";
    ASSERT_TRUE(pumpUntil([&] { return !band->isExporting(); }, kExportDeadline));
    EXPECT_TRUE(dialogs.shown.front()->dismissed);
    EXPECT_EQ(dialogs.lastTitle(), "Video exported successfully") << dialogs.shown.back()->options.message.value_or("");
    const auto movie = library / "Generated_Clip.mp4";
    ASSERT_TRUE(std::filesystem::exists(movie));
    const auto streams = sorven::test::shellOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                                   movie.string() + "'");
    EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
    const double length = std::stod(sorven::test::shellOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie.string() + "'"));
    EXPECT_NEAR(length, 2.5, 0.2);
    EXPECT_EQ(events.count("clip_export"), 2);
    // The exporter signed the movie: the tool finds its signature.
    const auto signature = sorven::test::shellOutput((sorven::test::binaryDirectory() / "sorven-timeline").string() +
                                                     " signature '" + movie.string() + "'");
    EXPECT_NE(signature.find("\"ok\":true"), std::string::npos) << signature;

    // A second export of that clip is numbered; moved to the background, its
    // progress goes to the presenter's toast, which is told when it ends.
    struct Presenter final : TimelineDelegate {
        int moved = 0, ended = 0;
        std::vector<double> progress;
        void exportProgressChanged(double percent) override { progress.push_back(percent); }
        void clipSourceChanged(const ClipPtr&, const std::string&, const std::string&) override {}
        void exportMovedToBackground() override { ++moved; }
        void exportEnded() override { ++ended; }
    };
    auto presenter = std::make_shared<Presenter>();
    band->setDelegate(presenter);
    onMain([&] {
        band->didClickExportClip(clip);
        dialogs.shown.back()->press("Move to background");
    });
    ASSERT_TRUE(pumpUntil([&] { return !band->isExporting(); }, kExportDeadline));
    EXPECT_TRUE(std::filesystem::exists(library / "Generated_Clip_001.mp4"));
    EXPECT_EQ(presenter->moved, 1);
    EXPECT_EQ(presenter->ended, 1);
    ASSERT_FALSE(presenter->progress.empty());
    EXPECT_LE(presenter->progress.back(), 100);
}

TEST_F(TimelineBandFixture, AMovieShortOfItsClipIsReportedIncompleteNotAsASuccess) {
    // A 10 s clip from 2.5 s into a recording of 3 s: the movie comes back, but
    // holds half a second.
    const auto shortMovie = project->mediaPathURL() / "short.mp4";
    ASSERT_TRUE(sorven::test::copySharedClip(
        "-f lavfi -i testsrc2=size=320x180:rate=30 -t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p", shortMovie));
    const auto container = std::make_shared<ClipContainer>(scene->id(), "short.mp4");
    const auto longClip =
        std::make_shared<Clip>(makeUuidBytes(), "Camera", MediaTime::fromSeconds(2.5, 600),
                               MediaTime::fromSeconds(12.5, 600), container, std::vector<ClipContainerPtr>{container});
    auto clips = project->clips();
    clips.push_back(longClip);
    onMain([&] { project->setClips(clips); });
    ASSERT_TRUE(pumpUntil([&] { return band->collectionView()->clips().size() == 4; }));
    makeExporter = [](const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                      const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
        if (clip)
            return ClipExporter::make(*timeline, *clip, destination, CompositorServices::standard(),
                                      ExportServices::standard());
        return TimelineExporter::make(timeline, destination, CompositorServices::standard(), ExportServices::standard(),
                                      {.library = MediaLibrary::shared()});
    };
    std::vector<std::string> warnings;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::warning) warnings.push_back(e.message);
    });

    struct Case {
        const char* name;
        std::function<void()> start;
        std::filesystem::path movie;
    };
    const std::vector<Case> cases = {
        {"clip", [&] { band->didClickExportClip(longClip); }, library / "Generated_Clip.mp4"},
        {"project", [&] { band->exportTimeline(); }, library / "Generated_Timeline.mp4"},
    };
    for (const auto& c : cases) {
        warnings.clear();
        onMain(c.start);
        ASSERT_TRUE(pumpUntil([&] { return !band->isExporting(); }, kExportDeadline)) << c.name;
        ASSERT_TRUE(std::filesystem::exists(c.movie)) << c.name;
        const auto& shown = dialogs.shown.back()->options;
        EXPECT_EQ(shown.title.value_or(""), "Export incomplete") << c.name << ": " << shown.message.value_or("");
        EXPECT_NE(shown.message.value_or("").find("instead of"), std::string::npos) << shown.message.value_or("");
        ASSERT_EQ(shown.buttons.size(), 2u) << c.name;
        EXPECT_EQ(shown.buttons[0].title, "Open Library");
        EXPECT_EQ(shown.buttons[1].title, DialogButton::ok().title);
        const bool logged = std::any_of(warnings.begin(), warnings.end(), [&](const std::string& line) {
            return line.find(c.movie.string()) != std::string::npos && line.find("incomplete") != std::string::npos;
        });
        EXPECT_TRUE(logged) << c.name;
    }
}

TEST_F(TimelineBandFixture, AnExportWhoseRecordingsAreGoneNamesThemInItsError) {
    // Every clip's movie has gone from "Media" (a disk cleaned by hand).
    std::filesystem::remove(project->mediaPathURL() / "cdev.mp4");
    makeExporter = [](const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                      const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
        if (clip)
            return ClipExporter::make(*timeline, *clip, destination, CompositorServices::standard(),
                                      ExportServices::standard());
        return TimelineExporter::make(timeline, destination, CompositorServices::standard(), ExportServices::standard(),
                                      {.library = MediaLibrary::shared()});
    };
    struct Case {
        const char* name;
        std::function<void()> start;
        const char* message;
    };
    const auto first = project->clips().front();
    const std::vector<Case> cases = {
        {"clip", [&] { band->didClickExportClip(first); },
         "The recording could not be read: \u201CCamera\u201D (cdev.mp4): it is missing."},
        {"project", [&] { band->exportTimeline(); },
         "The recordings could not be read: \u201CCamera\u201D (cdev.mp4): it is missing; \u201CCamera\u201D "
         "(cdev.mp4): it is missing; \u201CCamera\u201D (cdev.mp4): it is missing."},
    };
    for (const auto& c : cases) {
        onMain(c.start);
        ASSERT_TRUE(pumpUntil([&] { return !band->isExporting(); }, kExportDeadline)) << c.name;
        const auto& shown = dialogs.shown.back()->options;
        EXPECT_EQ(shown.title.value_or(""), "Error") << c.name;
        EXPECT_EQ(shown.message.value_or(""), c.message) << c.name;
    }
}

}  // namespace
}  // namespace sorven::timelineui::test
