/*
 * Drives AssetPlayer over short movies and checks what it publishes: frames, item times, the end
 * event and sound. A test makes a player, subscribes a PlayerPublished to it, runs operations as
 * main-loop tasks with onMain, then pumps the loop until the awaited values have arrived. Nothing
 * is delivered unless the loop runs, so the fixed waits after an event are there to catch values
 * that should not come. The pictures carry their own number, 30 to the second over three seconds,
 * so a position in seconds times 30, rounded down, gives the expected frame, 0 to 89.
 */
#include "kit/media/assets/AssetPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/Log.h"
#include "kit/platform/MainLoop.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieFixtures.h"
#include "tests/media/assets/RecordingAudioSink.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// The value counts units of 1/timescale second, so seconds(5, 2) is 2.5 s and seconds(101, 100) is
// 1.01 s.
MediaTime seconds(std::int64_t value, std::int32_t timescale = 1) { return MediaTime::make(value, timescale); }

// Runs `body` as a main-loop task, where the players' operations belong.
void onMain(const std::function<void()>& body) {
    bool done = false;
    MainLoop::shared().post([&] {
        body();
        done = true;
    });
    // Waits until the task has run, so its effects are in place when the caller goes on.
    // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
    // calling test continues.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done; }, 10s));
}

// Tells whether the condition came true in time. Callers assert on it, so that a timeout ends the
// test instead of leading to reads from empty lists.
bool pumpUntil(const std::function<bool()>& done, Duration timeout = 15s) {
    return MainLoop::shared().runUntil(done, timeout);
}

// What a published frame showed: the number in its pixels, its format and
// timing. Tests keep this rather than the frames, which would hold pictures
// out of the shared pool.
struct Frame {
    // No frame has the number -1, so an unset value cannot match an expected one.
    int number = -1;
    PixelFormat format = PixelFormat::nv12FullRange;
    std::vector<SampleTimingInfo> timing;
    // A frame without timing entries and one with an invalid entry both answer with an invalid
    // time.
    MediaTime presentation() const {
        return timing.empty() ? MediaTime::invalidTime() : timing[0].presentationTimeStamp;
    }
};

// Everything a player publishes, as it arrives.
struct PlayerPublished {
    test::Recorder<std::optional<Frame>> playFrames;
    test::Recorder<std::optional<Frame>> skimFrames;
    test::Recorder<std::optional<double>> itemTimes;
    test::Recorder<std::optional<EndEvent>> ends;
    // Declared after the recorders and therefore destroyed before them, so the subscriptions go
    // first.
    CancellableSet subscriptions;

    static std::function<void(const std::optional<SampleBuffer>&)> frameAdder(
        const test::Recorder<std::optional<Frame>>& recorder) {
        // Reduces the sample to plain values at once. An empty sample is recorded as empty, which
        // is why the size of a recorder can differ from the filtered lists below.
        return [add = recorder.adder()](const std::optional<SampleBuffer>& sample) {
            if (!sample) return add(std::nullopt);
            add(Frame{test::frameNumber(*sample->imageBuffer()), sample->imageBuffer()->pixelFormat(),
                      sample->timing()});
        };
    }

    explicit PlayerPublished(const AssetPlayerProtocol& player) {
        // Played frames arrive on the scrubbing publisher as well, so playFrames holds both kinds,
        // in the order they came.
        subscriptions.insert(player.scrubbingSampleBufferPublisher().sink(frameAdder(playFrames)));
        subscriptions.insert(player.skimmingSampleBufferPublisher().sink(frameAdder(skimFrames)));
        subscriptions.insert(player.itemTimePublisher().sink(itemTimes.adder()));
        subscriptions.insert(player.didEndPublisher().sink(ends.adder()));
    }

    // Drops the empty values a publisher may deliver and keeps the rest in order.
    template <class T>
    static std::vector<T> present(const test::Recorder<std::optional<T>>& recorder) {
        std::vector<T> values;
        for (const auto& value : recorder.values())
            if (value) values.push_back(*value);
        return values;
    }
    std::vector<Frame> frames() const { return present(playFrames); }
    std::vector<Frame> skims() const { return present(skimFrames); }
    std::vector<double> times() const { return present(itemTimes); }
    std::size_t endCount() const { return present(ends).size(); }
};

class AssetPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    // Hands over the sink the fixture holds at this moment; a test that wants a fresh one replaces
    // the member first.
    std::unique_ptr<AssetPlayer> makePlayer(const std::string& name) {
        return std::make_unique<AssetPlayer>(test::movie(name), sink);
    }

    std::shared_ptr<test::RecordingAudioSink> sink = std::make_shared<test::RecordingAudioSink>();
};

// The parameter is the file name of the movie, so the same expectations apply to both codecs.
class AssetPlayerMovieTest : public AssetPlayerTest, public ::testing::WithParamInterface<const char*> {};

// Ticks publish rising item times up to the end point and the newest picture
// due, re-timed to 1/30 s on the host clock; passing the point ends once.
TEST_P(AssetPlayerMovieTest, PlayingUntilAPointGivesRisingTimesAndFramesAndOneEnd) {
    auto player = makePlayer(GetParam());
    PlayerPublished published(*player);
    // Taken before playing starts. Together with the instant taken after the end it brackets the
    // host times that frames may carry.
    const Instant started = HostClock::shared().now();
    onMain([&] { player->play(seconds(2)); });
    ASSERT_TRUE(pumpUntil([&] { return published.endCount() > 0; }));
    // Keeps the loop going after the end so that a second end event or a late frame would be
    // recorded.
    MainLoop::shared().runFor(300ms);
    const Instant finished = HostClock::shared().now();

    EXPECT_EQ(published.endCount(), 1u);
    const auto times = published.times();
    // Far below the 60 pictures of two seconds, since a busy machine may skip ticks; the rules on
    // order and range do the real checking.
    ASSERT_GE(times.size(), 10u);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
    EXPECT_GT(times.front(), 0);
    // A time equal to the end point may still be published, a later one may not.
    EXPECT_LE(times.back(), 2.0);
    EXPECT_GT(times.back(), 1.8);

    const auto frames = published.frames();
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].timing.size(), 1u);
        EXPECT_EQ(frames[i].timing[0].duration, seconds(1, 30));
        EXPECT_FALSE(frames[i].timing[0].decodeTimeStamp.isValid());
        EXPECT_GE(frames[i].presentation(), MediaTime::fromInstant(started));
        EXPECT_LE(frames[i].presentation(), MediaTime::fromInstant(finished));
        if (i > 0) {
            // Strictly rising numbers mean that a tick with no new picture due publishes nothing,
            // instead of repeating the last one.
            EXPECT_GT(frames[i].number, frames[i - 1].number);
            EXPECT_GT(frames[i].presentation(), frames[i - 1].presentation());
        }
    }
    EXPECT_LE(frames.front().number, 5);
    EXPECT_GE(frames.back().number, 50);
    // Two seconds at 30 pictures each end at number 60, the picture that begins exactly at the end
    // point.
    EXPECT_LE(frames.back().number, 60);
}

TEST_P(AssetPlayerMovieTest, ScrubbingShowsTheFrameShowingAtThePosition) {
    auto player = makePlayer(GetParam());
    PlayerPublished published(*player);
    // The frame on screen is the last one begun: 1.01 s is 30.3 frames in and shows 30, 2.99 s is
    // 89.7 and shows 89. A position past the end, like 7 s, shows the last frame.
    const std::pair<MediaTime, int> cases[] = {
        {seconds(1), 30},    {seconds(101, 100), 30}, {seconds(0), 0},  {seconds(299, 100), 89},
        {seconds(5, 2), 75}, {seconds(1, 2), 15},     {seconds(7), 89},
    };
    std::size_t shown = 0;
    for (const auto& [time, frame] : cases) {
        SCOPED_TRACE(time.description());
        // The init capture copies the time under its own name, because C++17 does not let a lambda
        // capture a structured binding directly.
        onMain([&, time = time] { player->scrub(time); });
        ASSERT_TRUE(pumpUntil([&] { return published.frames().size() > shown; }));
        const auto frames = published.frames();
        // Raises the count within the check: each scrub must add exactly one frame, and the next
        // round waits for one more.
        ASSERT_EQ(frames.size(), ++shown);
        EXPECT_EQ(frames.back().number, frame);
        EXPECT_FALSE(frames.back().presentation().isValid()) << "scrub frames carry no timing";
        EXPECT_EQ(frames.back().format, PixelFormat::nv12FullRange);
    }
    // Without a time: the frame at the present position again.
    onMain([&] { player->scrub(std::nullopt); });
    ASSERT_TRUE(pumpUntil([&] { return published.frames().size() > shown; }));
    EXPECT_EQ(published.frames().back().number, 89);
    // Item times belong to playback; scrubbing alone publishes none.
    EXPECT_TRUE(published.times().empty());
}

INSTANTIATE_TEST_SUITE_P(Movies, AssetPlayerMovieTest, ::testing::Values("hevc.mp4", "h264.mp4"));

// The movie's own end ends playback once, also when `until` is exactly the
// movie's length (an item time equal to `until` does not end it) and when
// the length falls between two nanoseconds (a fragmented movie's, known only
// in its track's timescale); a later subscriber still gets the end event.
TEST_F(AssetPlayerTest, PlayingToTheEndOfTheMovieEndsOnce) {
    // The audio-only case has no frames to expect, but its item times and end event must come all
    // the same.
    struct Case {
        const char* movie;
        MediaTime until;
        bool pictures;
    };
    for (const auto& c : {Case{"h264.mp4", seconds(10), true}, Case{"h264.mp4", seconds(3), true},
                          Case{"audio-only.mp4", seconds(10), false}, Case{"fragmented.mp4", seconds(10), true}}) {
        SCOPED_TRACE(std::string(c.movie) + " until " + c.until.description());
        auto player = makePlayer(c.movie);
        PlayerPublished published(*player);
        // Starts two seconds in, so that one second is left to play and the first item time shows
        // that the scrub took effect.
        onMain([&] { player->scrub(seconds(2)); });
        onMain([&] { player->play(c.until); });
        ASSERT_TRUE(pumpUntil([&] { return published.endCount() > 0; }));
        MainLoop::shared().runFor(300ms);
        EXPECT_EQ(published.endCount(), 1u);
        const auto times = published.times();
        ASSERT_FALSE(times.empty());
        EXPECT_GE(times.front(), 2.0);
        // The movie is three seconds long, and that caps the times even when the end point lies at
        // ten.
        EXPECT_LE(times.back(), 3.0);
        EXPECT_EQ(!published.frames().empty(), c.pictures);

        test::Recorder<std::optional<EndEvent>> late;
        auto subscription = player->didEndPublisher().sink(late.adder());
        // Checked without running the loop again, so the event must arrive during the subscription
        // itself.
        ASSERT_EQ(late.size(), 1u);
        EXPECT_TRUE(late.values().front().has_value());
    }
}

// An end point behind the position ends on the first tick, before any item
// time; a pause stops the ticks without ending, and playing again goes on
// from where it stopped.
TEST_F(AssetPlayerTest, PausingAndAnEndPointBehindThePosition) {
    auto player = makePlayer("h264.mp4");
    PlayerPublished published(*player);
    onMain([&] { player->scrub(seconds(2)); });
    ASSERT_TRUE(pumpUntil([&] { return published.frames().size() == 1; }));
    onMain([&] { player->play(seconds(1)); });
    ASSERT_TRUE(pumpUntil([&] { return published.endCount() > 0; }));
    EXPECT_TRUE(published.times().empty());
    // The one frame is the scrubbed one; playing added none.
    EXPECT_EQ(published.frames().size(), 1u);

    auto again = makePlayer("h264.mp4");
    PlayerPublished more(*again);
    onMain([&] { again->play(seconds(3)); });
    ASSERT_TRUE(pumpUntil([&] { return more.times().size() >= 5; }));
    onMain([&] { again->pause(); });
    // Read after onMain has returned, hence after the pause took effect. From here on no entry may
    // be added until playing starts again.
    const auto times = more.itemTimes.size();
    const auto frames = more.playFrames.size();
    const double stoppedAt = more.times().back();
    MainLoop::shared().runFor(300ms);
    EXPECT_EQ(more.itemTimes.size(), times);
    EXPECT_EQ(more.playFrames.size(), frames);
    EXPECT_EQ(more.endCount(), 0u);

    onMain([&] { again->play(seconds(3)); });
    ASSERT_TRUE(pumpUntil([&] { return more.itemTimes.size() >= times + 3; }));
    const auto resumed = more.times();
    // The entry at this index was recorded after the pause. A restart from zero would fall below
    // the stopping point, and a clock that kept jumping ahead would land beyond the half-second
    // margin.
    EXPECT_GE(resumed[times], stoppedAt);
    EXPECT_LT(resumed[times], stoppedAt + 0.5);
}

TEST_F(AssetPlayerTest, OfTwoQuickScrubsOnlyTheSecondPublishes) {
    auto player = makePlayer("hevc.mp4");
    PlayerPublished published(*player);
    // Both calls share one task, so the loop cannot deliver anything between them and the second
    // finds the first still pending.
    onMain([&] {
        player->scrub(seconds(1, 2));
        player->scrub(seconds(5, 2));
    });
    // The engine works through its seeks in order: had the first published,
    // it would have come first.
    ASSERT_TRUE(pumpUntil([&] { return !published.frames().empty(); }));
    const auto frames = published.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.front().number, 75);
}

TEST_F(AssetPlayerTest, SkimmingNeverMovesThePlayPosition) {
    auto player = makePlayer("h264.mp4");
    PlayerPublished published(*player);
    onMain([&] { player->scrub(seconds(1)); });
    ASSERT_TRUE(pumpUntil([&] { return published.frames().size() == 1; }));
    // One skim lies ahead of the play position at 1 s and one behind it, at 0.2 s or frame 6, so a
    // position dragged either way would show below.
    for (const auto& [time, frame] : {std::pair{seconds(5, 2), 75}, std::pair{seconds(1, 5), 6}}) {
        const auto before = published.skims().size();
        onMain([&, time = time] { player->skim(time); });
        ASSERT_TRUE(pumpUntil([&] { return published.skims().size() > before; }));
        EXPECT_EQ(published.skims().back().number, frame);
    }
    EXPECT_EQ(published.frames().size(), 1u) << "skim frames go to their own stream";

    onMain([&] { player->scrub(std::nullopt); });
    ASSERT_TRUE(pumpUntil([&] { return published.frames().size() == 2; }));
    // Frame 30 is still the one at 1 s, although the last skim showed frame 6.
    EXPECT_EQ(published.frames().back().number, 30);

    onMain([&] { player->play(seconds(3, 2)); });
    ASSERT_TRUE(pumpUntil([&] { return published.endCount() > 0; }));
    const auto times = published.times();
    ASSERT_FALSE(times.empty());
    // Starting from a skimmed position would give a first time above 2.5 or around 0.2, both
    // outside this range.
    EXPECT_GE(times.front(), 1.0);
    EXPECT_LT(times.front(), 1.4);
    const auto played = published.frames();
    ASSERT_GT(played.size(), 2u);
    // The first two entries are the scrubbed frames, so index 2 is the first played one. Its limit
    // of 42 is the 1.4 s from above times 30.
    EXPECT_GT(played[2].number, 30);
    EXPECT_LT(played[2].number, 42);
}

// Sound reaches the sink ahead of its host time; muted, it is all zeros.
TEST_F(AssetPlayerTest, MutedPlaybackDeliversSilence) {
    // The unmuted run is the control: it shows that the movie has sound, so the zeros of the muted
    // run come from muting.
    for (bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "playing");
        // A new sink for each run keeps the blocks of the two apart; it has to be in place before
        // makePlayer passes it on.
        sink = std::make_shared<test::RecordingAudioSink>();
        auto player = makePlayer("hevc.mp4");
        PlayerPublished published(*player);
        onMain([&] {
            // Set in the same task and ahead of play, so no block can be delivered with the sound
            // still on.
            player->setMuted(muted);
            player->play(seconds(1));
        });
        EXPECT_EQ(player->isMuted(), muted);
        ASSERT_TRUE(pumpUntil([&] { return published.endCount() > 0; }));

        const auto blocks = sink->blocks();
        ASSERT_FALSE(blocks.empty());
        std::vector<float> sound;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].sampleRate, 44100);
            EXPECT_EQ(blocks[i].channels, 1u);
            if (i > 0) {
                EXPECT_GT(blocks[i].playAt, blocks[i - 1].playAt);
            }
            sound.insert(sound.end(), blocks[i].samples.begin(), blocks[i].samples.end());
        }
        EXPECT_EQ(blocks.front().presentationTime, seconds(0));
        // One second of mono sound is 44100 samples; a tenth may be missing at the end, which
        // leaves 39690.
        EXPECT_GE(sound.size(), 44100u * 9 / 10);
        double energy = 0;
        for (float s : sound) energy += static_cast<double>(s) * s;
        const double rms = std::sqrt(energy / static_cast<double>(sound.size()));
        if (muted) {
            // An exact comparison is right here: the squares of zeros add up to exactly zero, and
            // any other sample would lift the value.
            EXPECT_EQ(rms, 0.0);
        } else {
            EXPECT_GT(rms, 0.05);
        }
    }
}

TEST_F(AssetPlayerTest, AReleasedPlayerPublishesNothingMore) {
    auto player = makePlayer("hevc.mp4");
    PlayerPublished published(*player);
    onMain([&] { player->play(seconds(3)); });
    ASSERT_TRUE(pumpUntil([&] { return published.frames().size() >= 3; }));
    onMain([&] {
        // Leaves a scrub and a skim pending when the player goes, in the middle of playback, so
        // all three kinds of work have to be dropped.
        player->scrub(seconds(2));
        player->skim(seconds(1));
        // The subscriptions in published outlive the player, so anything it still sent would be
        // recorded.
        player.reset();
    });
    const auto frames = published.playFrames.size();
    const auto skims = published.skimFrames.size();
    const auto times = published.itemTimes.size();
    MainLoop::shared().runFor(500ms);
    EXPECT_EQ(published.playFrames.size(), frames);
    EXPECT_EQ(published.skimFrames.size(), skims);
    EXPECT_EQ(published.itemTimes.size(), times);
    // The movie had not reached its end, and releasing the player does not count as one.
    EXPECT_EQ(published.endCount(), 0u);
}

TEST_F(AssetPlayerTest, AMovieThatCannotBeReadShowsNothing) {
    test::Recorder<std::string> debug;
    // Subscribed before the player exists, so no message is missed; other levels are left out.
    auto logs = Log::logs().sink([add = debug.adder()](const Log::Entry& e) {
        if (e.level == Log::Level::debug) add(e.message);
    });
    test::TempDir dir;
    auto player = std::make_unique<AssetPlayer>(dir / "missing.mp4", sink);
    PlayerPublished published(*player);
    onMain([&] { player->scrub(seconds(1)); });
    // Nothing is published for a failed scrub, so the debug message is the sign that it was
    // attempted. Searching with rfind from position 0 tests for a prefix, since the time follows
    // the fixed text.
    ASSERT_TRUE(pumpUntil([&] {
        return debug.count(
            [](const std::string& m) { return m.rfind("Could not copy pixel buffer at time: ", 0) == 0; });
    }));
    onMain([&] { player->play(seconds(1)); });
    MainLoop::shared().runFor(400ms);
    EXPECT_TRUE(published.frames().empty());
    EXPECT_TRUE(published.times().empty());
    // Playing an unreadable movie does not count as reaching its end, so a caller waiting for the
    // end event gets none.
    EXPECT_EQ(published.endCount(), 0u);
}

}  // namespace
}  // namespace sorven
