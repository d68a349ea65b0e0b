// One clip replayed through fake asset players: which player each recording
// gets, where scrubbing and skimming put them, the sound, the progress, the
// throttled frames and the end of each recording.
#include "kit/timeline/ClipPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeAssetPlayers.h"
#include "TimelineTestSupport.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// A sample that stands for a picture; only its arrival counts here.
SampleBuffer frame() { return *SampleBuffer::make(std::nullopt, std::nullopt, 0, {}); }

// The fixture puts the container without a file first, so the tests can tell "the first recording"
// (B) from "the first recording with a file" (A). Clip and timeline are shared with the player
// under test, and cases change them after the player is made to see how it reacts.
class ClipPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        surroundings.newProject = folder / "Project.sorven";
        timeline = surroundings.makeProject();
        a = Scene::make("A");
        b = Scene::make("B");
        c = Scene::make("C");
        timeline->setScenes({a, b, c});
        // 10 s to 20 s of a recording: A and C have files, B none.
        clip =
            std::make_shared<Clip>(b->id(), false, "B", MediaTime::make(10, 1), MediaTime::make(20, 1), std::nullopt,
                                   std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(b->id(), std::nullopt),
                                                                 std::make_shared<ClipContainer>(a->id(), "ca.mp4"),
                                                                 std::make_shared<ClipContainer>(c->id(), "cc.mp4")});
        timeline->setClips({clip});
    }

    // The player finds its clip by id through the timeline at the time of a call, so a test can
    // reopen the clip or take it out of the project under a living player. Asset players come from
    // the fake factory, which keeps them in `players` for inspection, and time passes when a test
    // moves the executor on.
    std::unique_ptr<ClipPlayer> makePlayer(const Clip& which) {
        return std::make_unique<ClipPlayer>(
            which, *timeline, [this](const UuidBytes& id) { return timeline->clip(id); }, players.factory(), executor);
    }

    test::FakeSurroundings surroundings;
    test::TempDir folder;
    VirtualExecutor executor;
    test::FakeAssetPlayers players;
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<Scene> a, b, c;
    ClipPtr clip;
};

TEST_F(ClipPlayerTest, OnePlayerPerRecordingWithTheSoundOfTheFirstFile) {
    auto player = makePlayer(*clip);
    ASSERT_EQ(player->playerCount(), 3u);
    // The empty name finds the fake that was made without a file, here the one for scene B.
    auto* none = players.find("");
    auto* first = players.find("ca.mp4");
    auto* second = players.find("cc.mp4");
    ASSERT_TRUE(none && first && second);
    EXPECT_EQ(*first->file, timeline->filePathURL().value() / "Media" / "ca.mp4");
    EXPECT_EQ(player->player(b->id()), none);
    EXPECT_TRUE(none->muted);
    EXPECT_FALSE(first->muted) << "the first container with a file plays the sound";
    EXPECT_TRUE(second->muted);

    // A clip whose names leave "Media" plays nothing from outside it.
    auto hostile = std::make_shared<Clip>(
        a->id(), false, "A", MediaTime::zero(), MediaTime::make(1, 1), std::nullopt,
        std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(a->id(), "../../victim.mp4")});
    // The clip has to be in the timeline before its player is made, because the player looks it up
    // there. It has one container, so the last fake made belongs to it.
    timeline->setClips({clip, hostile});
    auto confined = makePlayer(*hostile);
    EXPECT_FALSE(players.made.back()->file.has_value());
    EXPECT_TRUE(players.made.back()->muted);
}

TEST_F(ClipPlayerTest, ScrubSkimAndPlayPositionTheRecordingsInTheClip) {
    auto player = makePlayer(*clip);
    struct Case {
        double progress;
        MediaTime expected;
    };
    // The position is start plus progress times length, rounded to the millisecond. With 10 s to
    // 20 s, 0.25 gives 12.5 s; 0.12346 gives 11.2346 s, which rounds up to 11.235 s, where cutting
    // off would give 11.234 s.
    for (const Case& step : {Case{0, MediaTime::make(10, 1)}, Case{1, MediaTime::make(20, 1)},
                             Case{0.25, MediaTime::make(12500, 1000)}, Case{0.12346, MediaTime::make(11235, 1000)}}) {
        player->scrub(step.progress);
        for (auto* asset : players.made) EXPECT_EQ(asset->scrubbedTo.value(), step.expected) << step.progress;
        player->skim(step.progress);
        for (auto* asset : players.made) EXPECT_EQ(asset->skimmedTo.value(), step.expected) << step.progress;
    }
    // Scrubbing again hands the players no time at all, which clears the position the last scrub
    // left in each fake.
    player->scrubAgain();
    for (auto* asset : players.made) EXPECT_FALSE(asset->scrubbedTo.has_value()) << "present position again";

    player->play();
    // Every recording is told to stop at the clip's end of 20 s, since the file behind it may go
    // on past the clip.
    for (auto* asset : players.made) EXPECT_EQ(asset->playedUntil.value(), MediaTime::make(20, 1));
    player->pause();
    for (auto* asset : players.made) EXPECT_EQ(asset->calls.back(), "pause");

    // Still being recorded: nothing plays. Gone from the project: nothing moves.
    clip->endTime.reset();
    auto* asset = players.made.front();
    // The number of calls made so far is the mark: neither playing an open clip nor moving a
    // removed one may add to it.
    const auto calls = asset->calls.size();
    player->play();
    EXPECT_EQ(asset->calls.size(), calls);
    timeline->setClips({});
    player->scrub(0.5);
    player->skim(0.5);
    EXPECT_EQ(asset->calls.size(), calls);
}

TEST_F(ClipPlayerTest, ProgressFollowsTheFirstRecordingClamped) {
    auto player = makePlayer(*clip);
    auto* clock = players.find("");  // the first container's, though it has no file
    struct Case {
        double itemTime, progress;
    };
    // Progress is (item time - 10) / 10, held between 0 and 1: 15 s gives 0.5, 5 s gives -0.5 and
    // so 0, 25 s gives 1.5 and so 1.
    for (const Case& step : {Case{15, 0.5}, Case{5, 0}, Case{25, 1}, Case{10, 0}, Case{20, 1}}) {
        clock->itemTime.set(step.itemTime);
        EXPECT_DOUBLE_EQ(player->playbackProgress().value(), step.progress) << step.itemTime;
    }
    // At 11 s this recording would give 0.1; the progress stays at the 1 that the last case above
    // left.
    players.find("ca.mp4")->itemTime.set(11);
    EXPECT_DOUBLE_EQ(player->playbackProgress().value(), 1) << "only the first recording drives it";

    // A clip of no length: 0 / 0 is no number and gives 0.
    clip->endTime = clip->startTime;
    // Setting the time makes the player work out the progress anew, now with the changed end: (10
    // - 10) / (10 - 10).
    clock->itemTime.set(10);
    EXPECT_EQ(player->playbackProgress().value(), 0);

    // No containers: no players and never a progress.
    auto empty = std::make_shared<Clip>(a->id(), false, "A", MediaTime::zero(), MediaTime::make(1, 1), std::nullopt,
                                        std::vector<ClipContainerPtr>{});
    timeline->setClips({clip, empty});
    auto silent = makePlayer(*empty);
    EXPECT_EQ(silent->playerCount(), 0u);
    // Playing with no players must be harmless, and no progress appears because there is no first
    // recording to give one.
    silent->play();
    EXPECT_FALSE(silent->playbackProgress().has_value());
}

TEST_F(ClipPlayerTest, FramesAreTaggedWithTheirSceneAndThrottledNewestKept) {
    auto player = makePlayer(*clip);
    int scrubbed = 0;
    std::optional<UuidBytes> lastScene;
    auto watch = player->scrubbedOutputsPublisher().sink([&](const std::optional<SceneSample>& output) {
        if (!output) return;
        ++scrubbed;
        lastScene = output->sceneID;
    });
    auto* first = players.find("ca.mp4");
    // Frames are delivered through the executor, so the count is looked at after it has run;
    // before that, zero would prove nothing.
    first->scrubbing.send(std::nullopt);  // empty frames are dropped
    executor.runPending();
    EXPECT_EQ(scrubbed, 0);
    // Of the five frames, the first passes at once and the other four fall into the same interval,
    // of which one comes out at its end. That makes two deliveries in all.
    for (int i = 0; i < 5; ++i) first->scrubbing.send(frame());
    executor.runPending();
    EXPECT_EQ(scrubbed, 1) << "the first frame goes at once";
    executor.advance(ClipPlayer::frameInterval);
    EXPECT_EQ(scrubbed, 2) << "then only the newest of the interval";
    EXPECT_EQ(lastScene, a->id());
    // No time has passed since A's last frame, so a throttle shared by all recordings would hold
    // this one back.
    players.find("cc.mp4")->scrubbing.send(frame());
    executor.runPending();
    EXPECT_EQ(scrubbed, 3) << "each recording has its own interval";
    EXPECT_EQ(lastScene, c->id());

    // Skims: the current value at subscription is not one; empty ones pass.
    EXPECT_FALSE(player->skimmedOutputs().has_value());
    // Unlike a scrubbed frame, an empty skimmed one is passed on with its scene, so a receiver can
    // tell that this recording has no picture there.
    first->skimming.set(std::nullopt);
    executor.runPending();
    ASSERT_TRUE(player->skimmedOutputs().has_value());
    EXPECT_EQ(player->skimmedOutputs()->sceneID, a->id());
    EXPECT_FALSE(player->skimmedOutputs()->sample.has_value());
}

TEST_F(ClipPlayerTest, EachRecordingReportsItsOwnEnd) {
    auto player = makePlayer(*clip);
    std::vector<UuidBytes> ends;
    auto watch = player->didEndPublisher().sink([&](const std::optional<UuidBytes>& scene) {
        if (scene) ends.push_back(*scene);
    });
    // The ends are sent in another order than the containers have, and one comes from the
    // recording without a file. Each must arrive under its own scene, in the order sent, with no
    // waiting for the others.
    players.find("cc.mp4")->end();
    players.find("")->end();
    EXPECT_EQ(ends, (std::vector<UuidBytes>{c->id(), b->id()}));
}

}  // namespace
}  // namespace sorven
