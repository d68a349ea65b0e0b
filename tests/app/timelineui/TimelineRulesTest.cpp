// The band's rules without Qt: the strip's geometry and texts, the record
// button's decisions, the export names, and the undo records that must
// refuse a clip list that changed under them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/timelineui/model/ClipEditHistory.h"
#include "app/timelineui/model/ExportDestination.h"
#include "app/timelineui/model/RecordingChecks.h"
#include "app/timelineui/model/TimelineGeometry.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/timeline/ProjectContext.h"
#include "support/TestSupport.h"

namespace sorven::timelineui {
namespace {

TEST(TimelineGeometryTest, CellsFollowTheirClipsDurations) {
    struct Case {
        double duration;
        bool growing;
        double width;
    };
    // The width is three points for each second after rounding to whole seconds, so 2.5 s counts
    // as 3 and gives 9, and 10 s gives 30. A finished clip gets at least 6 points, which also
    // covers the negative and NaN durations. A growing clip has no such floor: 0.4 s rounds to 0
    // and 1.4 s gives 3.
    for (const auto& c : std::vector<Case>{{2.5, false, 9},
                                           {10, false, 30},
                                           {0.4, false, 6},
                                           {0.4, true, 0},
                                           {1.4, true, 3},
                                           {-2.5, false, 6},
                                           {std::numeric_limits<double>::quiet_NaN(), false, 6}})
        EXPECT_EQ(TimelineGeometry::cellWidth(c.duration, c.growing), c.width) << c.duration << " " << c.growing;

    // The strip opens with a margin of 8 points, leaves 3 between cells and closes with 18. The
    // left edges are therefore 8, then 8 + 9 + 3 = 20, then 20 + 30 + 3 = 53. The last cell ends
    // at 59, the live edge, and the content is 59 + 18 = 77 wide.
    const TimelineGeometry geometry({9, 30, 6});
    EXPECT_EQ(geometry.left(0), 8);
    EXPECT_EQ(geometry.left(1), 20);
    EXPECT_EQ(geometry.left(2), 53);
    EXPECT_EQ(geometry.contentWidth(), 77);
    EXPECT_EQ(geometry.liveEdge(), 59);
    // Half of the width passed in is taken off the strip position: 59 - 20 = 39 for the live edge,
    // and 20 + 1 - 20 = 1 for the start of the second cell.
    EXPECT_EQ(geometry.liveEdgeConstant(40), 39);
    EXPECT_EQ(geometry.cellStartConstant(1, 40), 1) << "the centre one point inside the cell";
    // Without clips only the two margins remain, 8 + 18.
    EXPECT_EQ(TimelineGeometry().contentWidth(), 26);
}

TEST(TimelineGeometryTest, PositionsMapToACellAndAFraction) {
    const TimelineGeometry geometry({9, 30, 6});
    struct Case {
        double x;
        std::size_t cell;
        double fraction;
    };
    // A cell takes the positions from just after its left edge up to and including the next cell's
    // left edge, gap included. The fraction is the distance from the left edge over the cell's
    // width, held between 0 and 1: 12.5 gives (12.5 - 8) / 9 = 0.5, while 70 lies past the end of
    // the 6-point cell at 53 and gives 1.
    for (const auto& c : std::vector<Case>{{0, 0, 0},       // before the first clip: its start
                                           {8, 0, 0},       // on its left edge
                                           {12.5, 0, 0.5},  // inside
                                           {18.5, 0, 1},    // in the gap after it: its end
                                           {20, 0, 1},      // a left edge still belongs to the cell before
                                           {20.5, 1, 0.5 / 30},
                                           {35, 1, 0.5},
                                           {70, 2, 1}}) {
        const auto cell = geometry.cellAt(c.x);
        // This has to be fatal, since the lines after it dereference the result.
        ASSERT_TRUE(cell) << c.x;
        EXPECT_EQ(*cell, c.cell) << c.x;
        EXPECT_NEAR(geometry.fraction(*cell, c.x), c.fraction, 1e-9) << c.x;
    }
    EXPECT_FALSE(TimelineGeometry().cellAt(10));
    // The width is the divisor, so a cell of width 0 needs an answer of its own; 0 / 0 would give
    // NaN.
    EXPECT_EQ(TimelineGeometry({0}).fraction(0, 8), 0) << "a cell without width";
    // The left edge is 20 and the tolerance one point to either side, inclusive, so 19 and 21
    // count and 21.5 does not.
    EXPECT_TRUE(geometry.isAtCellStart(1, 21));
    EXPECT_TRUE(geometry.isAtCellStart(1, 19));
    EXPECT_FALSE(geometry.isAtCellStart(1, 21.5));
    // The marker's centre stays between the first clip's start and the live edge.
    EXPECT_EQ(geometry.skimmingConstant(2, 12) + 6, 8);
    // The constant places the marker's left side, so half of its width of 12 is added back to get
    // the centre. Position 2 is pulled up to 8 and position 500 down to 59.
    EXPECT_EQ(geometry.skimmingConstant(500, 12) + 6, 59);
}

TEST(TimelineGeometryTest, TextsRoundingAndScrollEnd) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut off rather than rounded, so 59.9 stays at 59, and the hours part appears
    // from 3600 on. Negative, infinite, NaN and absurdly large values all read as zero; a double
    // that does not fit the integer type must be caught before it is converted, because that
    // conversion is undefined.
    for (const auto& c : std::vector<Case>{{0, "00:00"},
                                           {59.9, "00:59"},
                                           {3599.9, "59:59"},
                                           {3600, "01:00:00"},
                                           {36000 + 61, "10:01:01"},
                                           {-3, "00:00"},
                                           {std::numeric_limits<double>::infinity(), "00:00"},
                                           {std::numeric_limits<double>::quiet_NaN(), "00:00"},
                                           {1e300, "00:00"}})
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;

    // The position over the width is rounded to hundredths with halves going up: 0.375 becomes
    // 0.38 and 0.125 becomes 0.13. A width of 0 yields no fraction at all.
    EXPECT_EQ(splitFraction(37.5, 100), 0.38);
    EXPECT_EQ(splitFraction(50.4, 100), 0.5);
    EXPECT_EQ(splitFraction(12.5, 100), 0.13);
    EXPECT_FALSE(splitFraction(3, 0));

    // At the end within five points either way.
    EXPECT_TRUE(isScrollAtEnd(1000, 600, 400));
    // 605 + 400 overshoots 1000 by exactly five and 595 + 400 falls short by five. Both limits are
    // inclusive, so 594 and 606 are the first whole positions to fail.
    EXPECT_TRUE(isScrollAtEnd(1000, 605, 400));
    EXPECT_TRUE(isScrollAtEnd(1000, 595, 400));
    EXPECT_FALSE(isScrollAtEnd(1000, 594, 400));
    EXPECT_FALSE(isScrollAtEnd(1000, 606, 400));

    EXPECT_EQ(RecordBand::width(0), 82);
    // The band widens at the point where durationText adds the hours: 3599.9 still reads 59:59 and
    // keeps 82, while 3600 reads 01:00:00 and takes 101.
    EXPECT_EQ(RecordBand::width(3599.9), 82);
    EXPECT_EQ(RecordBand::width(3600), 101);
    EXPECT_EQ(RecordBand::width(3601.7), 101) << "a late tick past the hour still widens";
}

TEST(RecordingChecksTest, TheRecordButtonStartsStopsOrAsks) {
    auto camera = Scene::make("Camera");
    camera->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    auto textOnly = Scene::make("Text");

    // A running recording outranks the other inputs: with no microphone and no scenes the button
    // still stops at once instead of asking.
    EXPECT_EQ(decideRecord({true, false, false, {}}).action, RecordDecision::Action::stop);
    // One scene with a camera is enough, even when a text-only scene comes before it.
    EXPECT_EQ(decideRecord({false, true, true, {textOnly, camera}}).action, RecordDecision::Action::start);

    // The flags are those of the starting case above; only the camera scene is gone, so the
    // question comes from the scenes alone.
    const auto noScenes = decideRecord({false, true, true, {textOnly}});
    EXPECT_EQ(noScenes.action, RecordDecision::Action::confirm);
    EXPECT_EQ(noScenes.title, "No audio will be recorded \U0001F507");
    EXPECT_EQ(noScenes.message,
              "You don\u2019t have any scenes with a camera or screen share. Unfortunately, we can\u2019t record "
              "audio for your current scenes.");

    // Here the scene is fine and the second flag is off. The third flag then only picks the
    // advice: select a microphone when it is on, connect one when it is off.
    const auto select = decideRecord({false, false, true, {camera}});
    EXPECT_EQ(select.title, "No audio selected \U0001F507");
    EXPECT_EQ(select.message, "Select a microphone source to record audio.");
    EXPECT_EQ(decideRecord({false, false, false, {camera}}).message, "Connect a microphone source to record audio.");

    // The first flag stands for an empty timeline and the second for a running recording. Either
    // one gives a refusal, and with both false the result is empty.
    EXPECT_EQ(timelineExportRefusal(true, true)->title, "No recordings yet") << "empty comes first";
    EXPECT_EQ(timelineExportRefusal(false, true)->title, "Cannot export while recording");
    EXPECT_FALSE(timelineExportRefusal(false, false));
}

TEST(ExportDestinationTest, NamedAfterTheProjectAndNumberedWhenTaken) {
    test::TempDir library;
    // Only the folder of this path shows up in the results below; the file name gives way to the
    // project's name and a suffix for the kind of export.
    const auto free = library / "2026-12-14_001.mp4";
    EXPECT_EQ(exportDestination(free, library.path().parent_path() / "Demo.sorven", ExportKind::clip),
              library / "Demo_Clip.mp4");
    // A path with a trailing slash has an empty filename() in std::filesystem, so the project's
    // name must come from the part before the slash.
    EXPECT_EQ(exportDestination(free, std::filesystem::path("/x/Demo.sorven/"), ExportKind::timeline),
              library / "Demo_Timeline.mp4");
    // This must follow the first expectation, which needs the plain name to be free. The file's
    // presence on disk is what brings the number in.
    test::writeFile(library / "Demo_Clip.mp4", "taken");
    EXPECT_EQ(exportDestination(free, std::filesystem::path("/x/Demo.sorven"), ExportKind::clip),
              library / "Demo_Clip_001.mp4");
    EXPECT_FALSE(exportDestination(free, std::nullopt, ExportKind::clip)) << "no folder, no name";
}

// Clips of one recording and a project that is the open one.
struct EditFixture : ::testing::Test {
    EditFixture() {
        test::configureConstantsForTests();
        auto context = ProjectContext::standalone();
        context->newProjectURL = [this] { return folder / "Edit.sorven"; };
        timeline = Timeline::make(context);
        // The clips last 2.5, 10 and 0.4 seconds, and each starts where the one before it ends, so
        // neighbours can be merged.
        timeline->setClips({clip(0, 2.5), clip(2.5, 12.5), clip(12.5, 12.9)});
        // The hook reads `open` at each call. It is null until a test sets it, and clearing it
        // later closes the project for records that already exist.
        hooks.currentTimeline = [this] { return open; };
        hooks.save = [this] { ++saves; };
    }

    ClipPtr clip(double start, double end, const std::string& file = "cdev.mp4") {
        // Each clip gets container objects of its own, so clips of one recording have to be
        // matched by scene and file, not by pointer.
        auto container = std::make_shared<ClipContainer>(scene, file);
        return std::make_shared<Clip>(makeUuidBytes(), "Camera", MediaTime::fromSeconds(start, 600),
                                      MediaTime::fromSeconds(end, 600), container,
                                      std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(scene, file)});
    }
    std::vector<UuidBytes> ids() const {
        std::vector<UuidBytes> out;
        for (const auto& each : timeline->clips()) out.push_back(each->id());
        return out;
    }

    // Members are destroyed in reverse order, so declaring the folder first keeps it in place
    // until the timeline is gone.
    test::TempDir folder;
    UuidBytes scene = makeUuidBytes();
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<Timeline> open;
    ClipEditHistory::Hooks hooks;
    int saves = 0;
    UndoManager undo;
};

TEST_F(EditFixture, SplitAndMergeUndoAndRedoTheSameObjects) {
    open = timeline;
    ClipEditHistory history(undo, hooks, &MainLoop::shared());
    const auto original = timeline->clips()[1];
    const auto split = timeline->splitClip(original, 0.38);
    ASSERT_TRUE(split);
    history.registerSplit(timeline, *split);
    EXPECT_EQ(undo.undoActionName(), "Split clip");
    undo.undo();
    ASSERT_EQ(timeline->clips().size(), 3u);
    EXPECT_EQ(timeline->clips()[1], original) << "the object that was split";
    EXPECT_EQ(undo.redoActionName(), "Split clip");
    undo.redo();
    ASSERT_EQ(timeline->clips().size(), 4u);
    EXPECT_EQ(timeline->clips()[1], split->firstClip);
    EXPECT_EQ(timeline->clips()[2], split->secondClip);

    // The split's record is cleared so that the names and steps below can only come from the
    // merge.
    undo.removeAllActions();
    const auto first = timeline->clips()[0];
    const auto merge = timeline->mergeClip(first, Clip::MergeDirection::next);
    ASSERT_TRUE(merge);
    history.registerMerge(timeline, *merge);
    EXPECT_EQ(undo.undoActionName(), "Merge next");
    undo.undo();
    ASSERT_EQ(timeline->clips().size(), 4u);
    EXPECT_EQ(timeline->clips()[0], merge->originalFirstClip);
    EXPECT_EQ(timeline->clips()[1], merge->originalSecondClip);
    EXPECT_EQ(undo.redoActionName(), "Merge next");
    undo.redo();
    EXPECT_EQ(timeline->clips().size(), 3u);
    EXPECT_EQ(timeline->clips()[0], merge->mergedClip);
    // Two undos and two redos make four saves; the edits themselves and their registration add
    // none.
    EXPECT_EQ(saves, 4);
}

TEST_F(EditFixture, RecordsWhoseClipsOrProjectChangedAreDropped) {
    open = timeline;
    ClipEditHistory history(undo, hooks, &MainLoop::shared());
    const auto split = timeline->splitClip(timeline->clips()[1], 0.5);
    ASSERT_TRUE(split);
    history.registerSplit(timeline, *split);

    // Another edit moved the parts: the record finds other clips at its index.
    auto clips = timeline->clips();
    // The list was first, half, half, last, and the record points at index 1. Without the front
    // clip that index holds the second half instead of the first.
    clips.erase(clips.begin());
    timeline->setClips(clips);
    const auto before = ids();
    undo.undo();
    EXPECT_EQ(ids(), before);
    EXPECT_FALSE(undo.canRedo()) << "a dropped record leaves no redo";

    // The same at the list's end, and after the list shrank below the index.
    const Timeline::SplitResult pastEnd{split->originalClip, 7, split->firstClip, split->secondClip};
    EXPECT_FALSE(ClipEditHistory::undoSplit(*timeline, pastEnd));
    EXPECT_FALSE(ClipEditHistory::redoSplit(*timeline, pastEnd));
    Timeline::MergeResult merge{
        split->firstClip, split->secondClip, split->originalClip, Clip::MergeDirection::next, 5, 6};
    EXPECT_FALSE(ClipEditHistory::undoMerge(*timeline, merge));
    EXPECT_FALSE(ClipEditHistory::redoMerge(*timeline, merge));
    EXPECT_EQ(ids(), before);

    // A record of a project that is no longer open changes nothing.
    const auto other = timeline->splitClip(timeline->clips()[0], 0.5);
    ASSERT_TRUE(other);
    history.registerSplit(timeline, *other);
    // The record was valid when registered. Only the open project changes between then and the
    // undo.
    open = nullptr;
    const auto count = timeline->clips().size();
    undo.undo();
    EXPECT_EQ(timeline->clips().size(), count);
    // This covers both undos above: a record that is dropped must not save the project either.
    EXPECT_EQ(saves, 0);
}

TEST_F(EditFixture, MergeOnlyBetweenSpansOfOneRecording) {
    auto clips = timeline->clips();
    EXPECT_FALSE(canMerge(clips, 0, Clip::MergeDirection::previous)) << "the first clip";
    EXPECT_TRUE(canMerge(clips, 0, Clip::MergeDirection::next));
    EXPECT_FALSE(canMerge(clips, 2, Clip::MergeDirection::next)) << "the last clip";
    // Another take of the same scene is another movie.
    clips.push_back(clip(0, 3, "001_cdev.mp4"));
    EXPECT_FALSE(canMerge(clips, 2, Clip::MergeDirection::next));
    // A neighbour showing another scene, even holding this scene's recording.
    auto other = clip(12.9, 14);
    other->updateSource("Screen", makeUuidBytes(), "cdisplay.mp4");
    clips[3] = other;
    EXPECT_FALSE(canMerge(clips, 2, Clip::MergeDirection::next));
    EXPECT_FALSE(canMerge({clips[0]}, 0, Clip::MergeDirection::next)) << "a single clip";
}

}  // namespace
}  // namespace sorven::timelineui
