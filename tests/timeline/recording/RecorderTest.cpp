// One recorder against the real movie writer: the movie it moves into
// place, and each way a recording can go wrong.
#include "kit/timeline/recording/Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using test::picture;
using test::tone;

// The recording starts at 100 s on the clock, not at zero, so a file position that was not made
// relative to the start would show: a picture at 100.5 s has to land at 0.5 in the movie.
const MediaTime origin = MediaTime::make(100'000'000'000, MediaTime::nanosecondTimescale);
// Seconds from the recording's start, turned into clock time: `at(0.5)` is 100.5 s, and a negative
// argument gives a moment before the start.
MediaTime at(double seconds) { return origin + MediaTime::fromSeconds(seconds, MediaTime::nanosecondTimescale); }

// Keeps the last result a stop delivered and how often one came. The handler holds a bare `this`,
// so the object has to outlive the recorder's call.
struct Completions {
    std::atomic<int> calls = 0;
    std::optional<Result<std::filesystem::path>> last;
    std::mutex mutex;
    Recorder::Completion handler() {
        return [this](Result<std::filesystem::path> result) {
            std::lock_guard lock(mutex);
            last.emplace(std::move(result));
            // Raised only after the result is stored: the tests wait for `calls == 1` and then
            // read `last` without taking the lock.
            ++calls;
        };
    }
};

// A recorder writing into a project folder of its own. The lambdas capture `this`, so the fixture
// has to stay where it was built.
struct RecorderFixture {
    test::ProjectFolder project{{}};
    std::function<std::filesystem::path()> temporary = [this] { return project.nextTemporary(); };
    std::shared_ptr<Recorder> recorder;

    explicit RecorderFixture(std::string name = "cdisplay_1.mp4") {
        Recorder::Options options;
        // Looks up `temporary` at each call rather than copying it now, so a test can still
        // replace it between building the fixture and starting the recorder.
        options.temporaryFile = [this] { return temporary(); };
        options.averageBitRate = [] { return 2'000'000; };
        options.sessionStartTime = origin;
        recorder = Recorder::make(project.media() / name, HostClock::shared(), options);
    }
    // Runs on the recorder's queue and waits, so the sample has been offered, though not
    // necessarily written, when this returns.
    void video(const SampleBuffer& sample) {
        recorder->recordingQueue().sync([&] { recorder->enqueueVideo(sample); });
    }
    void audio(const SampleBuffer& sample) {
        recorder->recordingQueue().sync([&] { recorder->enqueueAudio(sample); });
    }
    bool isRecording() {
        return recorder->recordingQueue().sync([&] { return recorder->isRecording(); });
    }
};

TEST(RecorderTest, BitRateIsMegabitsTimesAMebibit) {
    // For example 10 * 1,048,576 = 10,485,760 for low, and 25 * 1,048,576 = 26,214,400 for medium,
    // which is also the answer when no setting is given.
    const std::pair<std::optional<Bitrate>, std::int64_t> cases[] = {{Bitrate::low, 10'485'760},
                                                                     {Bitrate::medium, 26'214'400},
                                                                     {Bitrate::high, 104'857'600},
                                                                     {std::nullopt, 26'214'400}};
    for (const auto& [setting, bitsPerSecond] : cases) EXPECT_EQ(Recorder::averageBitRate(setting), bitsPerSecond);
}

TEST(RecorderTest, WritesTheSourceFromTheRecordingStartAndMovesItIntoMedia) {
    RecorderFixture fixture;
    auto& recorder = *fixture.recorder;
    EXPECT_EQ(Recorder::selectedAverageBitRate(), 26'214'400) << "medium when nothing is stored";
    recorder.startRecording();
    ASSERT_EQ(recorder.recordingStatus(), Recorder::Status::started);
    recorder.startRecording();
    EXPECT_EQ(fixture.project.filesIn(fixture.project.processing), 1u) << "a second start makes no new file";

    // The first picture comes half a second after the recording's start;
    // the sound from the start is written all the same.
    fixture.audio(tone(48000, 4800, at(0.0)));
    fixture.video(*SampleBuffer::make(std::nullopt, std::nullopt, 0, {}));  // data not ready: skipped
    // Neither the sound nor the sample without data sets the start time; the first usable picture
    // does.
    EXPECT_FALSE(recorder.currentRecordingStartTime());
    // One second of material: 1600 samples at 48,000 a second last 1/30 s, the same as one
    // picture, so the sound runs on without gaps from 0.5 to 1.5.
    for (int i = 0; i < 30; ++i) {
        fixture.video(picture(640, 480, 120, at(0.5 + i / 30.0)));
        fixture.audio(tone(48000, 1600, at(0.5 + i / 30.0), i * 1600));
    }
    // The time of the first picture on the clock, 100.5 s, not the session's start at 100 s.
    EXPECT_EQ(recorder.currentRecordingStartTime(), at(0.5));

    Completions done;
    recorder.stopRecording(done.handler());
    EXPECT_FALSE(recorder.currentRecordingStartTime());
    ASSERT_TRUE(test::eventually([&] { return done.calls == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(*done.last);
    EXPECT_EQ(**done.last, recorder.destinationFilePathURL());
    EXPECT_EQ(recorder.recordingStatus(), Recorder::Status::ended);
    EXPECT_EQ(fixture.project.filesIn(fixture.project.processing), 0u);

    const auto probed = test::probe(recorder.destinationFilePathURL());
    ASSERT_TRUE(probed.is_object());
    EXPECT_EQ(probed["format"]["tags"]["major_brand"], "qt  ");
    const auto video = test::stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "hevc");
    // The pictures went in as 640 by 480; the movie's size is fixed and does not follow the
    // source.
    EXPECT_EQ(video["width"], 1920);
    EXPECT_EQ(video["height"], 1080);
    // File positions are offsets from the recording's start.
    EXPECT_NEAR(test::number(video, "start_time"), 0.5, 0.02);
    const auto audio = test::stream(probed, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_EQ(audio["sample_rate"], "44100");
    // The sound starts at 0 although the first picture comes at 0.5: both tracks are measured from
    // the session's start, which keeps them in step.
    EXPECT_NEAR(test::number(audio, "start_time"), 0.0, 0.03);
}

TEST(RecorderTest, PicturesTheWriterCouldNotTakeAreCountedAndMakeTheRecordingDegraded) {
    RecorderFixture fixture;
    auto& recorder = *fixture.recorder;
    recorder.startRecording();
    // Handed over far faster than any encoder takes 1080p pictures: the
    // writer's short queue is full at once and the rest is dropped, as on a
    // machine too busy to encode in time.
    std::vector<SampleBuffer> burst;
    // Made before any is sent, so that the time spent making pictures does not give the encoder a
    // chance to keep up.
    for (int i = 0; i < 60; ++i) burst.push_back(picture(1920, 1080, static_cast<std::uint8_t>(i), at(i / 30.0), true));
    // Stamped 99 s, one second too early. It must not count as offered either, or the count below
    // would be 61.
    fixture.video(picture(1920, 1080, 0, at(-1.0)));  // before the recording's start: no part of it
    for (const auto& sample : burst) fixture.video(sample);
    Completions done;
    recorder.stopRecording(done.handler());
    ASSERT_TRUE(test::eventually([&] { return done.calls == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(*done.last) << "a degraded recording still ends up in Media";

    const auto counts = recorder.pictureCounts();
    EXPECT_EQ(counts.offered, 60);
    EXPECT_GT(counts.dropped(), 30);
    EXPECT_TRUE(counts.degraded());
    // The movie holds exactly the pictures counted as written.
    const auto video = test::stream(test::probe(recorder.destinationFilePathURL(), "-count_frames"), "video");
    EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(counts.written));

    // A new start counts afresh.
    recorder.startRecording();
    EXPECT_EQ(recorder.pictureCounts().offered, 0);
    EXPECT_FALSE(recorder.pictureCounts().degraded());
    // Nobody waits for this stop, so it passes no handler.
    recorder.stopRecording(nullptr);
}

TEST(RecorderTest, Failures) {
    {
        SCOPED_TRACE("the writer cannot be created");
        RecorderFixture fixture;
        // The file already exists when its path is handed out, which is what makes creating the
        // writer fail.
        fixture.temporary = [&] {
            std::ofstream(fixture.project.processing / "taken.mp4") << "x";
            return fixture.project.processing / "taken.mp4";
        };
        fixture.recorder->startRecording();
        // The status stays empty here, while a writer that was created but could not start leaves
        // `failed`, as in the next case.
        EXPECT_FALSE(fixture.recorder->recordingStatus());
        EXPECT_FALSE(fixture.isRecording());
        Completions done;
        fixture.recorder->stopRecording(done.handler());
        // A recording that never started has nothing to complete, so a caller must not wait for
        // the handler after such a stop.
        EXPECT_EQ(done.calls, 0);
        EXPECT_FALSE(fixture.recorder->recordingStatus());
    }
    {
        SCOPED_TRACE("writing cannot start");
        RecorderFixture fixture;
        // The folder `gone` is never made, so no file can be opened at this path.
        fixture.temporary = [&] { return fixture.project.processing / "gone" / "rec.mp4"; };
        fixture.recorder->startRecording();
        EXPECT_EQ(fixture.recorder->recordingStatus(), Recorder::Status::failed);
        EXPECT_FALSE(fixture.isRecording());
        Completions done;
        fixture.recorder->stopRecording(done.handler());
        EXPECT_EQ(done.calls, 0);
        // The stop leaves `failed` standing instead of turning it into `ended`.
        EXPECT_EQ(fixture.recorder->recordingStatus(), Recorder::Status::failed);
    }
    {
        SCOPED_TRACE("the destination is taken");
        RecorderFixture fixture;
        fixture.recorder->startRecording();
        for (int i = 0; i < 3; ++i) fixture.video(picture(320, 240, 50, at(i / 30.0)));
        // Taken only after the recording has started, so the clash is met when the finished movie
        // is to be moved. The folder has to be made first, since opening a stream does not create
        // it.
        std::filesystem::create_directories(fixture.project.media());
        std::ofstream(fixture.recorder->destinationFilePathURL()) << "earlier";
        Completions done;
        fixture.recorder->stopRecording(done.handler());
        ASSERT_TRUE(test::eventually([&] { return done.calls == 1; }, std::chrono::seconds(60)));
        EXPECT_EQ(done.last->error(), std::errc::file_exists);
        // `ended` says only that the recording is over; the failed move is told by the result
        // alone.
        EXPECT_EQ(fixture.recorder->recordingStatus(), Recorder::Status::ended);
        EXPECT_EQ(fixture.project.filesIn(fixture.project.processing), 1u) << "the movie stays aside";
        std::size_t notes = 0;
        // Counted by extension, apart from the movie, so that both are known to remain.
        for (const auto& entry : std::filesystem::directory_iterator(fixture.project.processing))
            notes += entry.path().extension() == ".recording";
        EXPECT_EQ(notes, 1u) << "with its note, for the next opening of the project";
        // The earlier movie must keep its content: a clash never overwrites it.
        std::ifstream earlier(fixture.recorder->destinationFilePathURL());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
    }
    {
        SCOPED_TRACE("the writer fails during the recording");
        RecorderFixture fixture;
        fixture.recorder->startRecording();
        {
            // Holds for this block only, so the stop below runs without the limit and the error it
            // reports is the one from the recording.
            test::FileSizeLimit limit(256 * 1024);
            // Frames the full queue cannot take are dropped; keep offering
            // until one finds the writer failed.
            int frame = 0;
            EXPECT_TRUE(test::eventually(
                [&] {
                    // Noise hardly compresses, so the file soon reaches 256 KiB. The picture's
                    // shade wraps after 255, but its time keeps rising.
                    fixture.video(picture(1920, 1080, static_cast<std::uint8_t>(frame), at(frame / 30.0), true));
                    ++frame;
                    return fixture.recorder->recordingStatus() == Recorder::Status::failed;
                },
                std::chrono::seconds(60)));
        }
        // Unlike a failed start, a failure midway leaves the recorder recording, and a stop is
        // still needed to finish it.
        EXPECT_TRUE(fixture.isRecording()) << "later frames fail again until the stop";
        Completions done;
        fixture.recorder->stopRecording(done.handler());
        // Mended: the stop completes with the writer's reason, so the recording can end as failed.
        ASSERT_TRUE(test::eventually([&] { return done.calls == 1; }));
        EXPECT_EQ(done.last->error().message(), "File too large");
        EXPECT_EQ(fixture.recorder->recordingStatus(), Recorder::Status::ended);
        // What was written whole went to the destination, and plays; the rest is gone.
        const auto destination = fixture.recorder->destinationFilePathURL();
        // Both outcomes are accepted, since the limit may strike before anything playable was
        // written; a movie that is there has to be readable.
        if (std::filesystem::exists(destination)) {
            EXPECT_TRUE(test::probe(destination).is_object());
        }
        EXPECT_EQ(fixture.project.filesIn(fixture.project.processing), 0u);
        for (const auto& entry : std::filesystem::directory_iterator(fixture.project.processing))
            EXPECT_NE(entry.path().extension(), ".recording") << "the note went with its movie";
    }
}

}  // namespace
}  // namespace sorven
