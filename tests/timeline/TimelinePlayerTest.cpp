// The timeline player over fake asset players: what happens at a clip's end
// for each loop mode, ends of recordings that are not shown, play and scrub
// without players, and which clips have players after a new project or a
// recording.
#include "kit/timeline/TimelinePlayer.h"

#include <gtest/gtest.h>

#include "FakeAssetPlayers.h"
#include "TimelineTestSupport.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
namespace {

using LoopMode = TimelinePlayer::LoopMode;

// Gives each test a timeline of three clips and a player built over fake asset players. Tests
// steer the player with scrub, skim and play, end a recording by hand through its fake, then
// compare the current clip, the playing state and the calls the fakes noted. The clips must be in
// the timeline before the player is given it, since clips added later have no player until the
// players are made again.
class TimelinePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        surroundings.newProject = folder / "Project.sorven";
        timeline = surroundings.makeProject();
        a = Scene::make("A");
        b = Scene::make("B");
        timeline->setScenes({a, b});
        // Three clips showing A, each with a recording of A and of B.
        std::vector<ClipPtr> clips;
        // The clips lie back to back, one second each: clip 1 runs from 1 s to 2 s and holds
        // a1.mp4 and b1.mp4. As the clips show scene A, the "a" recording is the shown one and the
        // "b" recording is not.
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            clips.push_back(std::make_shared<Clip>(
                a->id(), false, "A", MediaTime::make(i, 1), MediaTime::make(i + 1, 1), "a" + n + ".mp4",
                std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(a->id(), "a" + n + ".mp4"),
                                              std::make_shared<ClipContainer>(b->id(), "b" + n + ".mp4")}));
        }
        timeline->setClips(clips);
        // The lookup asks the timeline at the time of the call, so clips set later in a test are
        // found too.
        TimelinePlayer::Hooks hooks{
            .lookup = [this](const UuidBytes& id) { return timeline->clip(id); },
            .returnToLive = [this] { ++returnsToLive; },
            .makePlayer = players.factory(),
        };
        player = std::make_unique<TimelinePlayer>(std::move(hooks), executor);
        player->setTimeline(timeline);
    }

    // An index outside the list throws from at() and fails the test; a negative one becomes a huge
    // unsigned number and throws as well.
    ClipPtr clip(int index) const { return timeline->clips().at(static_cast<std::size_t>(index)); }
    test::FakeAssetPlayer* recording(const std::string& name) const { return players.find(name); }

    // Members are destroyed in reverse order, so the player goes first, while the fakes, executor,
    // timeline and surroundings its hooks and context refer to are still alive.
    test::FakeSurroundings surroundings;
    test::TempDir folder;
    VirtualExecutor executor;
    test::FakeAssetPlayers players;
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<Scene> a, b;
    std::unique_ptr<TimelinePlayer> player;
    int returnsToLive = 0;
};

TEST_F(TimelinePlayerTest, TheEndOfTheShownRecordingMovesOnByLoopMode) {
    struct Case {
        LoopMode mode;
        int playing;
        int nextCurrent;        // the clip current afterwards
        const char* restarted;  // the recording scrubbed to 0 and played, or null
        bool stillPlaying;
        int returnsToLive;
    };
    // Without looping, clip 0 leads on to clip 1, but clip 2 is the last: it stays current,
    // playing stops and the live picture is asked for once. Looping the timeline wraps from clip 2
    // to clip 0, and looping the clip starts the same one again.
    const Case cases[] = {
        {LoopMode::none, 0, 1, "a1.mp4", true, 0},     {LoopMode::none, 2, 2, nullptr, false, 1},
        {LoopMode::timeline, 1, 2, "a2.mp4", true, 0}, {LoopMode::timeline, 2, 0, "a0.mp4", true, 0},
        {LoopMode::clip, 0, 0, "a0.mp4", true, 0},     {LoopMode::clip, 2, 2, "a2.mp4", true, 0},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(step.mode) << " clip " << step.playing);
        player->setTimeline(timeline);
        // The second case leaves this at 1, which would fail the cases after it.
        returnsToLive = 0;
        player->setLoopMode(step.mode);
        // Makes the clip current, without which play() does nothing.
        player->scrub(*clip(step.playing), 0.5);
        player->play();
        ASSERT_TRUE(player->isPlaying());
        auto* shown = recording("a" + std::to_string(step.playing) + ".mp4");
        auto* other = recording("b" + std::to_string(step.playing) + ".mp4");

        other->end();  // a recording that is not shown ends: nothing moves
        EXPECT_EQ(player->currentClipID(), clip(step.playing)->id());
        EXPECT_TRUE(player->isPlaying());

        // Drops the scrub and play made above, which matter when a clip loops onto itself, so that
        // only the calls caused by the end are compared.
        if (step.restarted) recording(step.restarted)->calls.clear();
        shown->end();
        EXPECT_EQ(player->currentClipID(), clip(step.nextCurrent)->id());
        EXPECT_EQ(player->isPlaying(), step.stillPlaying);
        EXPECT_EQ(returnsToLive, step.returnsToLive);
        if (step.restarted) {
            auto* next = recording(step.restarted);
            // The order counts: the recording is taken to its start before it plays, and a further
            // call would fail the comparison.
            EXPECT_EQ(next->calls, (std::vector<std::string>{"scrub", "play"}));
            // The fake is given timeline time, so the start of clip 2 is 2 s and not 0.
            EXPECT_EQ(next->scrubbedTo.value(), clip(step.nextCurrent)->startTime);
        }
    }
}

TEST_F(TimelinePlayerTest, PlayNeedsACurrentClipButNotItsPlayer) {
    player->play();
    EXPECT_FALSE(player->isPlaying()) << "nothing scrubbed or played yet";
    player->pause();
    EXPECT_FALSE(player->isPlaying());

    // A clip of no player (added after the players were made).
    auto late = std::make_shared<Clip>(*clip(0), true);
    auto clips = timeline->clips();
    clips.push_back(late);
    // Setting the clips makes no players by itself, so this clip is in the timeline but has none.
    timeline->setClips(clips);
    player->scrub(*late, 0.3);
    EXPECT_EQ(player->currentClipID(), late->id());
    player->play();
    EXPECT_TRUE(player->isPlaying());
    // No other clip's player was started in place of the one that is not there.
    for (auto* asset : players.made) EXPECT_EQ(asset->playedUntil, std::nullopt);

    // Skimming leaves the current clip alone; progress names its clip.
    player->skim(*clip(1), 0.5);
    EXPECT_EQ(player->currentClipID(), late->id());
    // Clip 1 starts at 1 s, so skimming to 0.5 lands on 1.5 s, written as 1500/1000.
    EXPECT_EQ(recording("a1.mp4")->skimmedTo.value(), MediaTime::make(1500, 1000));
    recording("a1.mp4")->itemTime.set(1.25);
    ASSERT_TRUE(player->playbackProgress().has_value());
    EXPECT_EQ(player->playbackProgress()->first, clip(1));
    // An item time of 1.25 s less the clip's start at 1 s leaves 0.25.
    EXPECT_DOUBLE_EQ(player->playbackProgress()->second, 0.25);
}

TEST_F(TimelinePlayerTest, NewPlayersAfterARecordingKeepThoseOfDeletedClips) {
    EXPECT_EQ(player->playerCount(), 3u);
    auto removed = clip(0);
    // The copy has an id of its own, so it counts as a clip without a player.
    auto added = std::make_shared<Clip>(*clip(2), true);
    timeline->setClips({clip(1), clip(2), added});
    player->createNewClipPlayers();
    // Three players from the setup and one for the added clip; the removed clip's player is still
    // counted.
    EXPECT_EQ(player->playerCount(), 4u);
    EXPECT_NE(player->player(removed->id()), nullptr);
    EXPECT_NE(player->player(added->id()), nullptr);

    player->setLoopMode(LoopMode::clip);
    player->scrub(*added, 0);
    player->play();
    player->setTimeline(timeline);
    // Setting the timeline, unlike createNewClipPlayers(), drops players of clips that are not in
    // it: clips 1, 2 and the added one remain.
    EXPECT_EQ(player->playerCount(), 3u);
    EXPECT_EQ(player->player(removed->id()), nullptr);
    EXPECT_EQ(player->loopMode(), LoopMode::clip) << "kept across projects";
    EXPECT_TRUE(player->isPlaying());
    // The current clip is still in the timeline, so playing carries on with it.
    EXPECT_EQ(player->currentClipID(), added->id());
}

TEST_F(TimelinePlayerTest, TheLoopButtonCycles) {
    EXPECT_EQ(TimelinePlayer::incremented(LoopMode::none), LoopMode::timeline);
    EXPECT_EQ(TimelinePlayer::incremented(LoopMode::timeline), LoopMode::clip);
    EXPECT_EQ(TimelinePlayer::incremented(LoopMode::clip), LoopMode::none);
}

}  // namespace
}  // namespace sorven
