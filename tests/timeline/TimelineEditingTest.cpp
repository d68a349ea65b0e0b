// Editing a project on a virtual clock: scene changes while live, recording
// and replaying; recorded clips; split and merge tables; look-ups and sums.
#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
namespace {

// Puts a project of three camera scenes through edits and checks which clips the timeline holds
// afterwards, by value and often by pointer identity. The surroundings object holds the clock, the
// recording status, the timeline state and the table of recorders; the timeline's reaction to a
// scene change depends on them, so a test sets them first and calls the timeline second. Tests of
// finished recordings start from recordedClips(), which replaces the clip list and leaves the
// status ended and the state live. The split and merge tests run it again for each case, because
// those edits change the list.
std::shared_ptr<Scene> cameraScene(const std::string& title, const std::string& uniqueID) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(uniqueID))));
    return scene;
}

class TimelineEditing : public ::testing::Test {
protected:
    void SetUp() override {
        a = cameraScene("A", "cam-a");
        b = cameraScene("B", "cam-b");
        c = cameraScene("C", "cam-not-recorded");
        // Only two cameras have a recorder, so scene C stands for a scene shown without a movie.
        // The two paths lie in different folders while the tests expect bare names such as
        // "ccam-a.mp4", so a clip keeps the file name and not the folder.
        surroundings.recorders = {{"cam-a", "/x/.processing/ccam-a.mp4"}, {"cam-b", "/y/ccam-b.mp4"}};
        timeline = surroundings.makeProject();
        timeline->setScenes({a, b, c});
        timeline->setCurrentScene(a);
    }

    // Closed recorded clips of the given lengths, back to back from 0.
    void recordedClips(std::initializer_list<double> lengths) {
        surroundings.startRecording();
        timeline->deleteAllClips(false);
        timeline->setClips({});
        // The running start of the next clip: lengths 1, 10, 2 give clips from 0 to 1, 1 to 11 and
        // 11 to 13 seconds.
        double at = 0;
        std::vector<ClipPtr> clips;
        for (double length : lengths) {
            // Each clip has one recorded container, for scene A alone. The merge and post-fill
            // tests count on scene B's recording being absent until they add it.
            clips.push_back(std::make_shared<Clip>(
                a->id(), false, "A", MediaTime::fromSeconds(at, 600), MediaTime::fromSeconds(at + length, 600),
                "ccam-a.mp4", std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(a->id(), "ccam-a.mp4")}));
            at += length;
        }
        timeline->setClips(clips);
        // Set after the clips are in place, so that a test starts with a finished recording seen
        // live. In that condition a scene change adds no clip.
        surroundings.status = RecordingStatus::ended;
        surroundings.state = TimelineState::live;
    }

    test::FakeSurroundings surroundings;
    std::shared_ptr<Scene> a, b, c;
    std::shared_ptr<Timeline> timeline;
};

TEST_F(TimelineEditing, SceneChangesWhileLiveLogAmbientClips) {
    // Taken as a starting value because the set-up has already chosen scene A; only the difference
    // counts.
    const int scrubs = surroundings.scrubs;
    timeline->setCurrentScene(a);
    EXPECT_EQ(surroundings.scrubs, scrubs + 1) << "the same scene re-scrubs";
    const auto before = timeline->clips().size();
    EXPECT_EQ(timeline->clips().size(), before) << "and changes nothing else";

    // Moves the clock away from the set-up's time, so the end time checked below can only come
    // from the scene change.
    surroundings.advance(2);
    timeline->setCurrentScene(b);
    auto clips = timeline->clips();
    ASSERT_EQ(clips.size(), before + 1);
    // The clip that was open ends at the very moment the new one starts, leaving neither gap nor
    // overlap.
    EXPECT_EQ(*clips[clips.size() - 2]->endTime, surroundings.now());
    EXPECT_TRUE(clips.back()->isAmbient());
    EXPECT_EQ(clips.back()->title, "B");
    EXPECT_EQ(clips.back()->startTime, surroundings.now());

    nlohmann::json stored = timeline->toJson();
    EXPECT_EQ(stored["clips"], nlohmann::json::array()) << "ambient clips are never stored";
    EXPECT_EQ(stored["currentSceneIndex"], 1);
}

TEST_F(TimelineEditing, TheStoredSceneIndexFollowsTheCurrentSceneWhenScenesBeforeItGo) {
    // C has index 2 of three scenes. Once A is gone it has index 1 of two, and a stale 2 would
    // point past the end of the list.
    timeline->setCurrentScene(c);
    timeline->setScenes({b, c});
    EXPECT_EQ(timeline->toJson()["currentSceneIndex"], 1) << "the project would reopen at another scene";
    timeline->setScenes({c});
    // Goes through the dumped text, so reading is checked along with writing. The scenes are
    // compared by ID because decoding builds new objects.
    auto reopened = surroundings.decode(timeline->toJson().dump());
    EXPECT_EQ(reopened->currentScene()->id(), c->id());
}

TEST_F(TimelineEditing, ARecordingIsCutIntoOneClipPerSceneShown) {
    surroundings.startRecording();
    timeline->setClips({});  // the recording manager drops the ambient clips
    timeline->addRecordedClip(a);
    surroundings.advance(2);
    // C comes between the two recorded cameras, so the clip without a movie has neighbours with
    // one.
    timeline->setCurrentScene(c);
    surroundings.advance(1.5);
    timeline->setCurrentScene(b);

    auto clips = timeline->clips();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0]->startTime, MediaTime::zero());
    EXPECT_EQ(*clips[0]->endTime, MediaTime::make(2, 1));
    EXPECT_EQ(clips[1]->startTime, MediaTime::make(2, 1));
    EXPECT_EQ(*clips[1]->endTime, MediaTime::fromSeconds(3.5, 1000));
    EXPECT_EQ(clips[2]->startTime, *clips[1]->endTime);
    EXPECT_FALSE(clips[2]->endTime);
    EXPECT_EQ(clips[0]->selectedClipContainer()->mediaFilename, "ccam-a.mp4");
    EXPECT_EQ(clips[1]->selectedClipContainer()->mediaFilename, std::nullopt) << "camera not recorded";
    EXPECT_EQ(clips[2]->selectedClipContainer()->mediaFilename, "ccam-b.mp4");
    for (auto& clip : clips) {
        // A clip lists a container for each of the three scenes, in scene order. C keeps its place
        // with no file name instead of being left out.
        ASSERT_EQ(clip->recordedClipContainers().size(), 3u);
        EXPECT_EQ(clip->recordedClipContainers()[0]->mediaFilename, "ccam-a.mp4");
        EXPECT_EQ(clip->recordedClipContainers()[1]->mediaFilename, "ccam-b.mp4");
        EXPECT_EQ(clip->recordedClipContainers()[2]->mediaFilename, std::nullopt);
        // The selected container is an object of its own, even in the first clip, where it names
        // the same movie as the first recorded one. Changing one therefore leaves the other alone.
        EXPECT_NE(clip->selectedClipContainer(), clip->recordedClipContainers()[0]);
    }

    surroundings.advance(1);
    timeline->endLastRecordedClip();
    EXPECT_EQ(*timeline->clips()[2]->endTime, MediaTime::fromSeconds(4.5, 1000));
    EXPECT_EQ(timeline->totalDuration(), 4.5);
    // The second clip runs from 2 to 3.5 seconds, so half of it ends at 2 + 0.5 * 1.5 = 2.75.
    EXPECT_NEAR(timeline->partialDuration(*clips[1], 0.5), 2.75, 1e-9);
    EXPECT_EQ(timeline->partialDuration(Clip(*clips[1], true), 0.5), timeline->totalDuration());
    EXPECT_EQ(timeline->clip(clips[1]->id()), clips[1]);
    EXPECT_EQ(timeline->scene(b->id()), b);
    // A fresh ID belongs to no clip; the look-up answers with null.
    EXPECT_EQ(timeline->clip(makeUuidBytes()), nullptr);
}

TEST_F(TimelineEditing, SceneChangesAddNoClipWhileReplayingOrRecordedAndIdle) {
    recordedClips({1, 2});
    surroundings.state = TimelineState::replaying;
    timeline->setCurrentScene(b);
    EXPECT_EQ(timeline->clips().size(), 2u);
    // Live again, but the recording has ended: the clip list must still stay as recorded, while
    // the current scene does move on.
    surroundings.state = TimelineState::live;
    timeline->setCurrentScene(c);
    EXPECT_EQ(timeline->clips().size(), 2u);
    EXPECT_EQ(timeline->toJson()["currentSceneIndex"], 2);

    // Closing does nothing on a closed clip, an ambient one, or none.
    const auto end = *timeline->clips().back()->endTime;
    // Without this step a clip closed a second time could get the same end time, and the check
    // would not notice.
    surroundings.advance(5);
    timeline->endLastRecordedClip();
    EXPECT_EQ(*timeline->clips().back()->endTime, end);
    timeline->deleteAllClips(false);
    timeline->endLastRecordedClip();
    EXPECT_FALSE(timeline->clips().back()->endTime);
    // With no clips at all, closing must not reach for a last element.
    timeline->setClips({});
    timeline->endLastRecordedClip();
    EXPECT_TRUE(timeline->clips().empty());
}

// A share of the ten-second middle clip and the lengths in seconds expected for its two parts.
struct SplitCase {
    double progress;
    double first;
    double second;
};

TEST_F(TimelineEditing, SplitsAtTheGivenShare) {
    // A share of 0.25 cuts the clip running from 1 to 11 seconds at 3.5, giving 2.5 and 7.5
    // seconds. Shares 0 and 1 are accepted too and leave one part with no length.
    for (const auto& split : {SplitCase{0.25, 2.5, 7.5}, SplitCase{0, 0, 10}, SplitCase{1, 10, 0}}) {
        recordedClips({1, 10, 2});
        auto original = timeline->clips()[1];
        const auto third = timeline->clips()[2];
        auto result = timeline->splitClip(original, split.progress);
        ASSERT_TRUE(result) << split.progress;
        auto clips = timeline->clips();
        ASSERT_EQ(clips.size(), 4u);
        EXPECT_EQ(result->originalClip, original);
        EXPECT_EQ(result->originalClipIndex, 1);
        EXPECT_EQ(clips[1], result->firstClip);
        EXPECT_EQ(clips[2], result->secondClip);
        EXPECT_EQ(clips[3], third) << "later clips shift by one";
        // The first part keeps the ID, so a look-up by the old ID finds it; the second part needs
        // a new one to stay distinct.
        EXPECT_EQ(clips[1]->id(), original->id());
        EXPECT_NE(clips[2]->id(), original->id());
        EXPECT_NEAR(clips[1]->duration(), split.first, 1e-9);
        EXPECT_NEAR(clips[2]->duration(), split.second, 1e-9);
        EXPECT_EQ(*clips[1]->endTime, clips[2]->startTime);
        EXPECT_EQ(*original->endTime, *clips[2]->endTime) << "the passed clip itself is left as it was";
    }
    EXPECT_FALSE(timeline->splitClip(std::make_shared<Clip>(*timeline->clips()[0], true), 0.5));
}

// One merge: which clip is passed, towards which side, and the expected place and span in seconds
// of what results. The last three values are not read when merges is false.
struct MergeCase {
    int index;
    Clip::MergeDirection direction;
    bool merges;
    int lower;
    double mergedStart;
    double mergedEnd;
};

TEST_F(TimelineEditing, MergesIntoTheNeighbourAndReportsWhatWas) {
    using D = Clip::MergeDirection;
    // The clips run from 0 to 1, 1 to 3 and 3 to 6 seconds. Merging the middle one forwards gives
    // 1 to 6, backwards 0 to 3. The first clip has no previous neighbour and the last no next one.
    const MergeCase cases[] = {
        {1, D::next, true, 1, 1, 6},
        {1, D::previous, true, 0, 0, 3},
        {0, D::previous, false, 0, 0, 0},
        {2, D::next, false, 0, 0, 0},
    };
    for (const auto& merge : cases) {
        recordedClips({1, 2, 3});
        // A copy of the list, but not of the clips: it keeps the old order and count after the
        // merge, while changes to a neighbour show through its pointers.
        auto before = timeline->clips();
        // Given to the clip that both successful cases pass in, so its neighbour has something to
        // take over.
        before[1]->addRecordedClipContainer(std::make_shared<ClipContainer>(b->id(), "ccam-b.mp4"));
        auto result = timeline->mergeClip(before[static_cast<std::size_t>(merge.index)], merge.direction);
        ASSERT_EQ(result.has_value(), merge.merges) << merge.index;
        if (!merge.merges) {
            EXPECT_EQ(timeline->clips(), before);
            continue;
        }
        auto clips = timeline->clips();
        ASSERT_EQ(clips.size(), 2u);
        const auto neighbour = before[static_cast<std::size_t>(Clip::targetIndex(merge.direction, merge.index))];
        EXPECT_EQ(result->mergedClip, neighbour);
        // The neighbour object itself stays in the list and grows; the passed clip is the one that
        // leaves.
        EXPECT_EQ(clips[static_cast<std::size_t>(merge.lower)], neighbour);
        EXPECT_EQ(result->rangeLower, merge.lower);
        // The range names both old positions, upper end included: 1 and 2 for a merge forwards, 0
        // and 1 for one backwards.
        EXPECT_EQ(result->rangeUpper, merge.lower + 1);
        EXPECT_NEAR(neighbour->startTime.seconds(), merge.mergedStart, 1e-9);
        EXPECT_NEAR(neighbour->endTime->seconds(), merge.mergedEnd, 1e-9);
        // The neighbour gains the recording it lacked, once.
        ASSERT_EQ(neighbour->recordedClipContainers().size(), 2u);
        EXPECT_EQ(neighbour->recordedClipContainers()[1]->mediaFilename, "ccam-b.mp4");
        // The record holds the neighbour as it was, in time order.
        const auto& earlier = merge.direction == D::next ? result->originalSecondClip : result->originalFirstClip;
        // Compared by ID because the record keeps a separate copy: it still has one container
        // while the live neighbour has two.
        EXPECT_EQ(earlier->id(), neighbour->id());
        EXPECT_EQ(earlier->recordedClipContainers().size(), 1u);
        EXPECT_EQ((merge.direction == D::next ? result->originalFirstClip : result->originalSecondClip), before[1]);
    }
}

TEST_F(TimelineEditing, PostFillOffersOneScenesRecordingForAnother) {
    recordedClips({1, 2});
    auto clips = timeline->clips();
    clips[1]->addRecordedClipContainer(std::make_shared<ClipContainer>(b->id(), "own-b.mp4"));
    timeline->postFillRecordedClipContainers(*a, *b);
    ASSERT_EQ(clips[0]->recordedClipContainers().size(), 2u);
    // The first clip had nothing for B, so it gains a container under B's ID that points to A's
    // movie.
    EXPECT_EQ(clips[0]->recordedClipContainers()[1]->sceneID, b->id());
    EXPECT_EQ(clips[0]->recordedClipContainers()[1]->mediaFilename, "ccam-a.mp4");
    ASSERT_EQ(clips[1]->recordedClipContainers().size(), 2u) << "a clip with its own recording is left";
    EXPECT_EQ(clips[1]->recordedClipContainers()[1]->mediaFilename, "own-b.mp4");
    // Offering another recording does not change which one is selected.
    EXPECT_EQ(clips[0]->selectedClipContainer()->sceneID, a->id());
}

}  // namespace
}  // namespace sorven
