// Clips on a virtual clock: duration and width of open and closed clips,
// copying, equality and hashing, the shown recording and the log text.
#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "kit/timeline/Clip.h"

namespace sorven {
namespace {

// The two ids are made once and used by all cases below, so scenes can be compared across clips.
const UuidBytes sceneA = makeUuidBytes();
const UuidBytes sceneB = makeUuidBytes();

// As a project makes it: an open one counts from the project's recording.
ClipPtr recordedClip(const test::FakeSurroundings& surroundings, MediaTime start, std::optional<MediaTime> end) {
    // The shown container and the first recorded one both name scene A and "cA.mp4" but are
    // separate objects; the second recorded one has no file. The context gives the clip its clock
    // and timeline state, which an open clip needs to know its duration.
    return std::make_shared<Clip>(sceneA, false, "A", start, end, "cA.mp4",
                                  std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(sceneA, "cA.mp4"),
                                                                std::make_shared<ClipContainer>(sceneB, std::nullopt)},
                                  surroundings.context);
}

// One row of the table: what happens to the clip, then the duration and width it must report. A
// row with no `closedAt` leaves the clip open.
struct WidthCase {
    const char* what;
    bool recording;                  // a recording runs (started, timeline recording)
    double openFor;                  // seconds the clock moves on after the clip starts
    std::optional<double> closedAt;  // the clip's length once closed
    double duration;
    double width;
};

// The widths fit 3 per second of the rounded duration: 10.5 s rounds to 11 and gives 33, 1.5 s
// rounds to 2 and gives 6. A clip that is not growing gets at least 6, so 0.2 s is 6 wide, while a
// growing one at 0.4 s is still 0.
TEST(ClipWidth, FollowsTheRoundedDurationWithAMinimumExceptWhileGrowing) {
    const WidthCase cases[] = {
        {"growing, 0.4 s in", true, 0.4, std::nullopt, 0.4, 0},
        {"growing, 1.5 s in", true, 1.5, std::nullopt, 1.5, 6},
        {"closed at 1.5 s while recording", true, 1.5, 1.5, 1.5, 6},
        {"open without a recording", false, 3, std::nullopt, 0, 6},
        {"closed at 0.2 s", false, 0, 0.2, 0.2, 6},
        {"closed at 10.5 s", false, 0, 10.5, 10.5, 33},
    };
    for (const auto& c : cases) {
        test::FakeSurroundings surroundings;
        if (c.recording) surroundings.startRecording();
        // During a recording, clip times count from the recording's start, hence zero; without
        // one, the clock's present time serves as the start.
        const MediaTime start = c.recording ? MediaTime::zero() : surroundings.now();
        std::optional<MediaTime> end;
        // At 30000 units a second the lengths used here are whole numbers of units (0.2 s is
        // 6000), so the time scale adds no rounding of its own.
        if (c.closedAt) end = start + MediaTime::fromSeconds(*c.closedAt, 30000);
        auto clip = recordedClip(surroundings, start, end);
        surroundings.advance(c.openFor);
        EXPECT_NEAR(clip->duration(), c.duration, 1e-9) << c.what;
        EXPECT_EQ(clip->sizeForDuration(), c.width) << c.what;
    }
}

TEST(ClipWidth, AnOpenClipOutsideTheRecordingStateIsNotTreatedAsGrowing) {
    test::FakeSurroundings surroundings;
    surroundings.startRecording();
    // The recording was started but the state now says replaying, so 0.4 s gets the minimum width
    // of 6 and not the 0 of a growing clip.
    surroundings.state = TimelineState::replaying;
    auto clip = recordedClip(surroundings, MediaTime::zero(), std::nullopt);
    surroundings.advance(0.4);
    EXPECT_EQ(clip->sizeForDuration(), 6);
    EXPECT_EQ(totalDuration({}), 0);
    // The clock now stands 2 s after the open clip's start (0.4 + 1.6); with the closed clip's 3 s
    // that makes 5.
    surroundings.advance(1.6);
    auto closed = recordedClip(surroundings, MediaTime::zero(), MediaTime::make(3, 1));
    EXPECT_NEAR(totalDuration({clip, closed}), 5, 1e-9) << "the open clip counts with its current duration";
}

TEST(ClipCopy, KeepsOrRenewsTheIdAndAlwaysMakesNewContainers) {
    test::FakeSurroundings surroundings;
    auto clip = recordedClip(surroundings, MediaTime::make(1, 2), MediaTime::make(3, 1));
    Clip same(*clip, false);
    EXPECT_TRUE(same == *clip);
    EXPECT_EQ(same.hash(), clip->hash());
    // This compares pointers: the copy must own its containers, or showing another recording in
    // one clip would change the other too. The loop below checks the same for the recorded ones,
    // whose values must still be equal.
    EXPECT_NE(same.selectedClipContainer(), clip->selectedClipContainer());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(same.recordedClipContainers()[i], clip->recordedClipContainers()[i]);
        EXPECT_TRUE(*same.recordedClipContainers()[i] == *clip->recordedClipContainers()[i]);
    }
    // A new id alone makes the copy unequal, though its title and times are those of the source.
    Clip renewed(*clip, true);
    EXPECT_FALSE(renewed == *clip);
    EXPECT_NE(renewed.id(), clip->id());
    EXPECT_EQ(renewed.title, clip->title);

    // Rational times compare by value: 1/2 s is 2/4 s, and hashes agree.
    same.startTime = MediaTime::make(2, 4);
    EXPECT_TRUE(same == *clip);
    EXPECT_EQ(same.hash(), clip->hash());
    // The end time does count for equality: an open clip differs from the same clip closed at 3 s.
    same.endTime.reset();
    EXPECT_FALSE(same == *clip);
    // Ambience and thumbnails take no part.
    Clip ambient(clip->selectedClipContainer()->sceneID, true, "A", clip->startTime, clip->endTime, "cA.mp4", {});
    // The other constructor takes a ready container and no ambience flag. The id is passed on,
    // since a new one would make the clips unequal whatever else agrees.
    Clip stored(ambient.id(), ambient.title, ambient.startTime, ambient.endTime,
                std::make_shared<ClipContainer>(*ambient.selectedClipContainer()), {});
    // Without this the equality below could hold simply because both flags were the same.
    ASSERT_NE(stored.isAmbient(), ambient.isAmbient());
    stored.filmstripImages.set({nullptr});
    EXPECT_TRUE(stored == ambient);
}

TEST(ClipSource, ShowingAnotherRecordingLeavesTheRecordedContainers) {
    test::FakeSurroundings surroundings;
    auto clip = recordedClip(surroundings, MediaTime::zero(), MediaTime::make(2, 1));
    // Kept from before the update, to show that the container is changed in place and that whoever
    // already holds it sees the new scene.
    const auto selected = clip->selectedClipContainer();
    clip->updateSource("B", sceneB, std::nullopt);
    EXPECT_EQ(clip->selectedClipContainer(), selected) << "the same object, changed";
    EXPECT_EQ(selected->sceneID, sceneB);
    EXPECT_EQ(clip->title, "B");
    // The shown container began with the same values as this one, so a shared object would now
    // name scene B here.
    EXPECT_EQ(clip->recordedClipContainers()[0]->sceneID, sceneA);
    EXPECT_EQ(clip->recordedClipContainers()[0]->mediaFilename, "cA.mp4");
    EXPECT_EQ(clip->recordedClipContainers()[1]->mediaFilename, std::nullopt);

    // Scene B already has a recorded container without a file; the new one is put at the end as
    // the very object passed in, neither merged nor copied.
    auto appended = std::make_shared<ClipContainer>(sceneB, "cB.mp4");
    clip->addRecordedClipContainer(appended);
    EXPECT_EQ(clip->recordedClipContainers().back(), appended);
}

TEST(ClipText, DescribesOpenAndClosedClips) {
    test::FakeSurroundings surroundings;
    surroundings.startRecording();
    auto open = recordedClip(surroundings, MediaTime::make(1, 1), std::nullopt);
    // The recording is 3.5 s long and the clip began at 1 s, so its duration is 2.50 s. An open
    // clip has no end time, which the text shows as 0.00.
    surroundings.advance(3.5);
    EXPECT_EQ(open->description(), "Clip<\"A\" startTime<1.00s> endTime<0.00s> duration<2.50s> >");
    // Once closed, the clip takes its duration from its own times, 2.5 - 1 = 1.5 s, and no longer
    // from the clock.
    open->endTime = MediaTime::make(5, 2);
    EXPECT_EQ(open->description(), "Clip<\"A\" startTime<1.00s> endTime<2.50s> duration<1.50s> >");

    // The index is plain arithmetic with no check against the list: the first clip's previous
    // neighbour is -1, so a caller has to test the range before using it.
    EXPECT_EQ(Clip::targetIndex(Clip::MergeDirection::previous, 0), -1);
    EXPECT_EQ(Clip::targetIndex(Clip::MergeDirection::next, 0), 1);
    EXPECT_STREQ(Clip::actionName(Clip::MergeDirection::previous), "Merge previous");
    EXPECT_STREQ(Clip::actionName(Clip::MergeDirection::next), "Merge next");
}

}  // namespace
}  // namespace sorven
