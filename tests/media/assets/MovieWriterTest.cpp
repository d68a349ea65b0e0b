// The movie writer against the real encoders and muxer: what ffprobe and our
// own reader see in the files it writes (the pictures' times among it), how
// its real-time inputs refuse rather than wait, and how it fails.
#include "kit/media/assets/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "kit/media/assets/AssetReader.h"
#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"
#include "kit/platform/DispatchQueue.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieWriterSamples.h"

namespace sorven {
namespace {

using test::number;
using test::picture;
using test::probe;
using test::stream;
using test::tone;

const MediaTime origin = MediaTime::make(5'000'000'000, MediaTime::nanosecondTimescale);

MediaTime at(double seconds) { return origin + MediaTime::fromSeconds(seconds, MediaTime::nanosecondTimescale); }

struct Movie {
    std::shared_ptr<MovieWriter> writer;
    std::shared_ptr<MovieWriterInput> video;
    std::shared_ptr<MovieWriterInput> audio;

    static Movie make(const std::filesystem::path& path, MovieFileType type, MovieVideoSettings videoSettings = {},
                      bool realTime = false) {
        test::configureConstantsForTests();
        Movie movie;
        auto writer = MovieWriter::create(path, type);
        EXPECT_TRUE(writer) << writer.error().message();
        movie.writer = *writer;
        movie.video = std::make_shared<MovieWriterInput>(videoSettings);
        movie.audio = std::make_shared<MovieWriterInput>(MovieAudioSettings{});
        movie.video->setExpectsMediaDataInRealTime(realTime);
        movie.audio->setExpectsMediaDataInRealTime(realTime);
        movie.writer->add(movie.video);
        movie.writer->add(movie.audio);
        return movie;
    }

    // Appends, waiting for room as an offline source would.
    static void push(MovieWriterInput& input, const SampleBuffer& sample) {
        ASSERT_TRUE(test::eventually([&] { return input.isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(input.append(sample));
    }

    void finish() {
        std::atomic<int> calls = 0;
        writer->finishWriting([&] { ++calls; });
        ASSERT_TRUE(test::eventually([&] { return calls == 1; }, std::chrono::seconds(60)));
    }
};

// The luma of a decoded picture at one point.
int lumaAt(const SampleBuffer& sample, int x, int y) {
    const auto& buffer = *sample.imageBuffer();
    auto lock = buffer.lock(true);
    return buffer.baseAddress(0)[y * buffer.bytesPerRow(0) + x];
}

TEST(MovieWriterTest, WritesTheContainerCodecsAndFormatsAsked) {
    struct Case {
        MovieFileType type;
        MovieVideoCodec codec;
        const char* brand;
        const char* codecName;
        const char* tag;
    };
    const Case cases[] = {
        {MovieFileType::quickTimeMovie, MovieVideoCodec::hevc, "qt  ", "hevc", "hvc1"},
        {MovieFileType::mpeg4, MovieVideoCodec::hevc, "isom", "hevc", "hvc1"},
        {MovieFileType::quickTimeMovie, MovieVideoCodec::h264, "qt  ", "h264", "avc1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand + std::string(" ") + c.codecName);
        test::TempDir folder;
        const auto path = folder / "movie.mp4";
        MovieVideoSettings settings;
        settings.codec = c.codec;
        auto movie = Movie::make(path, c.type, settings);
        ASSERT_TRUE(movie.writer->startWriting());
        EXPECT_EQ(static_cast<int>(movie.writer->status()), 1);
        movie.writer->startSession(at(0));
        // One second of pictures, and sound at 48 kHz in 10 ms blocks.
        for (int i = 0; i < 30; ++i) Movie::push(*movie.video, picture(1920, 1080, 200, at(i / 30.0)));
        for (int i = 0; i < 100; ++i) Movie::push(*movie.audio, tone(48000, 480, at(i * 0.01), i * 480));
        movie.video->markAsFinished();
        movie.audio->markAsFinished();
        movie.finish();
        EXPECT_EQ(movie.writer->status(), MovieWriter::Status::completed);

        const auto probed = probe(path, "-count_frames");
        ASSERT_TRUE(probed.is_object()) << "ffprobe cannot read the movie";
        EXPECT_EQ(probed["format"]["tags"]["major_brand"], c.brand);
        const auto video = stream(probed, "video");
        EXPECT_EQ(video["codec_name"], c.codecName);
        EXPECT_EQ(video["codec_tag_string"], c.tag);
        EXPECT_EQ(video["width"], 1920);
        EXPECT_EQ(video["height"], 1080);
        EXPECT_EQ(video["color_range"], "pc");
        EXPECT_EQ(video["nb_read_frames"], "30");
        const auto audio = stream(probed, "audio");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["channels"], 2);
        EXPECT_EQ(audio["sample_rate"], "44100");
        EXPECT_NEAR(number(audio, "duration"), 1.0, 0.05);
    }
}

TEST(MovieWriterTest, FitsPicturesWithBlackBarsAndKeepsFullRange) {
    struct Case {
        int width, height;
        int barX, barY;  // a point in a bar
    };
    // 4:3 gets side bars, a wide picture gets bars above and below.
    const Case cases[] = {{640, 480, 100, 540}, {1920, 600, 960, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        test::TempDir folder;
        const auto path = folder / "fit.mp4";
        auto movie = Movie::make(path, MovieFileType::quickTimeMovie);
        ASSERT_TRUE(movie.writer->startWriting());
        movie.writer->startSession(at(0));
        for (int i = 0; i < 5; ++i) Movie::push(*movie.video, picture(c.width, c.height, 255, at(i / 30.0)));
        movie.video->markAsFinished();
        movie.audio->markAsFinished();
        movie.finish();

        auto reader = AssetReader::make(path, static_cast<std::uint32_t>(PixelFormat::nv12FullRange), MediaTime::zero(),
                                        MediaTime::positiveInfinityTime(), true, false);
        ASSERT_TRUE(reader) << reader.error().message();
        auto frame = (*reader)->copyNextVideoSampleBuffer();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->imageBuffer()->width(), 1920);
        EXPECT_EQ(frame->imageBuffer()->height(), 1080);
        EXPECT_LE(lumaAt(*frame, c.barX, c.barY), 4) << "the bar is black";
        // Full-range white comes back near 255, not at video range's 235.
        EXPECT_GE(lumaAt(*frame, 960, 540), 245);
    }
}

TEST(MovieWriterTest, SessionStartIsTimeZeroAndEarlierSamplesAreCut) {
    test::TempDir folder;
    const auto path = folder / "late.mp4";
    auto movie = Movie::make(path, MovieFileType::quickTimeMovie);
    ASSERT_TRUE(movie.writer->startWriting());
    // Nothing is taken before the session starts.
    EXPECT_FALSE(movie.video->append(picture(320, 240, 100, at(0))));
    movie.writer->startSession(at(0));
    // Before the start: dropped; the pictures begin one second in.
    Movie::push(*movie.video, picture(320, 240, 100, at(-0.5)));
    for (int i = 0; i < 30; ++i) Movie::push(*movie.video, picture(320, 240, 100, at(1.0 + i / 30.0)));
    // Sound from 0.5 s before the start: its first half second is cut.
    for (int i = 0; i < 150; ++i) Movie::push(*movie.audio, tone(16000, 160, at(-0.5 + i * 0.01), i * 160));
    movie.video->markAsFinished();
    movie.audio->markAsFinished();
    movie.finish();

    const auto probed = probe(path, "-count_frames");
    const auto video = stream(probed, "video");
    EXPECT_EQ(video["nb_read_frames"], "30");
    EXPECT_NEAR(number(video, "start_time"), 1.0, 0.02);
    const auto audio = stream(probed, "audio");
    EXPECT_NEAR(number(audio, "start_time"), 0.0, 0.03);
    EXPECT_NEAR(number(audio, "duration"), 1.0, 0.05);
}

TEST(MovieWriterTest, RealTimeInputRefusesWhenFullAndWritesWhatItTook) {
    test::TempDir folder;
    const auto path = folder / "rt.mp4";
    auto movie = Movie::make(path, MovieFileType::quickTimeMovie, {}, true);
    ASSERT_TRUE(movie.writer->startWriting());
    movie.writer->startSession(at(0));
    int taken = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        // Whether the input is ready again right after a refusal depends
        // on the encoder's pace, so only the counts are checked.
        if (movie.video->append(picture(1920, 1080, static_cast<std::uint8_t>(i * 5), at(i / 30.0))))
            ++taken;
        else
            ++refused;
    }
    EXPECT_GT(refused, 0) << "a 1080p encoder cannot keep up with back-to-back appends";
    EXPECT_LE(movie.video->queueCapacity(), 3);
    movie.video->markAsFinished();
    movie.audio->markAsFinished();
    EXPECT_FALSE(movie.video->append(picture(1920, 1080, 0, at(2))));
    movie.finish();
    EXPECT_EQ(stream(probe(path, "-count_frames"), "video")["nb_read_frames"], std::to_string(taken));
}

TEST(MovieWriterTest, OfflineSourceIsAskedForMoreUntilFinished) {
    test::TempDir folder;
    const auto path = folder / "offline.mp4";
    auto movie = Movie::make(path, MovieFileType::mpeg4);
    ASSERT_TRUE(movie.writer->startWriting());
    movie.writer->startSession(MediaTime::zero());
    DispatchQueue feeder("co.sorven.MovieWriterTest.feeder");
    int next = 0;  // the feeder's own
    std::atomic<bool> fed = false;
    movie.video->requestMediaDataWhenReady(feeder, [&] {
        while (movie.video->isReadyForMoreMediaData()) {
            if (next == 60) {
                movie.video->markAsFinished();
                fed = true;
                return;
            }
            EXPECT_TRUE(movie.video->append(picture(640, 360, 90, MediaTime::make(next++, 30))));
        }
    });
    movie.audio->markAsFinished();
    // Finishing before the last append returned would rightly leave it out.
    ASSERT_TRUE(test::eventually([&] { return fed.load(); }, std::chrono::seconds(60)));
    movie.finish();
    EXPECT_EQ(stream(probe(path, "-count_frames"), "video")["nb_read_frames"], "60");
}

// An export's block often has room but no picture yet (it is still being
// read or composed): it must not be asked again and again meanwhile, which
// spins a core away from the composing it waits for.
TEST(MovieWriterTest, ABlockThatAppendsNothingIsAskedAgainOnlyOnceASampleIsDone) {
    test::TempDir folder;
    auto movie = Movie::make(folder / "waiting.mp4", MovieFileType::mpeg4);
    ASSERT_TRUE(movie.writer->startWriting());
    movie.writer->startSession(MediaTime::zero());
    DispatchQueue feeder("co.sorven.MovieWriterTest.feeder");
    std::atomic<int> calls = 0;
    movie.video->requestMediaDataWhenReady(feeder, [&] {
        // The first call has nothing to give; the second, after the
        // picture appended from outside was encoded, ends the track.
        if (++calls == 2) movie.video->markAsFinished();
    });
    movie.audio->markAsFinished();
    ASSERT_TRUE(test::eventually([&] { return calls.load() >= 1; }, std::chrono::seconds(30)));
    // What the block waited for arrives and is appended by its own path,
    // on the block's executor as an export's composed picture is.
    std::atomic<bool> appended = false;
    feeder.post([&] { appended = movie.video->append(picture(640, 360, 90, MediaTime::zero())); });
    ASSERT_TRUE(test::eventually([&] { return calls.load() >= 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(appended.load());
    EXPECT_EQ(calls.load(), 2) << "asked again while it had nothing to append";
    movie.finish();
    EXPECT_EQ(stream(probe(folder / "waiting.mp4", "-count_frames"), "video")["nb_read_frames"], "1");
}

// Pictures reach a recorder at the times they were decoded, and readers put
// a movie's pictures on frames of its rate: two on one frame repeat a time
// there (ffmpeg: "non monotonically increasing dts"). Each picture takes the
// frame nearest its time; one whose frame is taken moves to the next while
// that lies less than a frame after its time, and is dropped otherwise.
TEST(MovieWriterTest, EachPictureTakesAFrameOfItsOwn) {
    struct Case {
        const char* name;
        std::vector<double> times;         // in frames (of 30 per second) after the start
        std::vector<std::int64_t> frames;  // where the movie's pictures are
        std::int64_t moved = 0;
        std::int64_t dropped = 0;
    };
    const Case cases[] = {
        {"steady", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {"decoded late, then on time", {0, 1, 2.6, 3.1, 5, 5.45, 6.2}, {0, 1, 3, 4, 5, 6, 7}, 3, 0},
        {"a time repeated", {0, 1, 1, 2, 2, 3}, {0, 1, 2, 3}, 0, 2},
        {"a time going back", {0, 1, 2, 3, 1.5, 4}, {0, 1, 2, 3, 4}, 0, 1},
        // A clock of milliseconds: 0, 33, 34, 67, 100 and 133 ms.
        {"a coarse clock", {0, 0.99, 1.02, 2.01, 3.0, 3.99}, {0, 1, 2, 3, 4}, 2, 1},
        {"a burst after a stall", {0, 1, 5, 5.03, 5.06, 5.1, 6, 7}, {0, 1, 5, 6, 7}, 1, 3},
    };
    // As the recorder writes (real time, in fragments) and as the exporters
    // do (HEVC may hold pictures back for B-frames there).
    struct Writer {
        MovieVideoCodec codec;
        bool recorder;
    };
    for (const Writer how : {Writer{MovieVideoCodec::hevc, true}, Writer{MovieVideoCodec::hevc, false},
                             Writer{MovieVideoCodec::h264, false}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (how.recorder ? ", recorder" : ", export") +
                         (how.codec == MovieVideoCodec::hevc ? ", hevc" : ", h264"));
            test::TempDir folder;
            const auto path = folder / "times.mp4";
            MovieVideoSettings settings;
            settings.codec = how.codec;
            settings.width = 320;
            settings.height = 240;
            auto movie = Movie::make(path, MovieFileType::quickTimeMovie, settings, how.recorder);
            if (how.recorder) movie.writer->setFragmentDuration(std::chrono::seconds(1));
            ASSERT_TRUE(movie.writer->startWriting());
            movie.writer->startSession(at(0));
            for (std::size_t i = 0; i < c.times.size(); ++i)
                Movie::push(*movie.video,
                            picture(320, 240, static_cast<std::uint8_t>(40 + 20 * i), at(c.times[i] / 30)));
            movie.video->markAsFinished();
            movie.audio->markAsFinished();
            movie.finish();
            ASSERT_EQ(movie.writer->status(), MovieWriter::Status::completed);
            EXPECT_EQ(movie.writer->retimedPictures().moved, c.moved);
            EXPECT_EQ(movie.writer->retimedPictures().dropped, c.dropped);

            // What libavformat reads: decoding times that only increase,
            // none after its picture's time, and the pictures on their frames.
            auto demuxer = MovieDemuxer::open(path);
            ASSERT_TRUE(demuxer) << demuxer.error().message();
            ASSERT_TRUE((*demuxer)->selectTrack(TrackKind::video));
            const AVRational base = (*demuxer)->timeBase();
            auto packet = ffmpeg::makePacket();
            std::vector<std::int64_t> frames, decodeTimes;
            while ((*demuxer)->read(packet.get()) == 0) {
                EXPECT_GE(packet->pts, packet->dts);
                EXPECT_EQ(packet->pts * 30 * base.num % base.den, 0) << packet->pts << " is not on a frame";
                frames.push_back(packet->pts * 30 * base.num / base.den);
                decodeTimes.push_back(packet->dts);
                av_packet_unref(packet.get());
            }
            for (std::size_t i = 1; i < decodeTimes.size(); ++i)
                EXPECT_LT(decodeTimes[i - 1], decodeTimes[i]) << "packet " << i;
            std::sort(frames.begin(), frames.end());
            EXPECT_EQ(frames, c.frames);
            // And ffmpeg, which reads at the movie's frame rate, says nothing.
            const std::string said =
                test::shellOutput("ffmpeg -nostdin -v warning -i '" + path.string() + "' -f null - 2>&1");
            EXPECT_EQ(said, "");
        }
    }
}

TEST(MovieWriterTest, Failures) {
    test::TempDir folder;
    // Never over another file.
    std::ofstream(folder / "taken.mp4") << "x";
    auto taken = MovieWriter::create(folder / "taken.mp4", MovieFileType::quickTimeMovie);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), std::make_error_code(std::errc::file_exists));

    // A folder that does not exist: writing cannot start.
    auto missing = Movie::make(folder / "no" / "such" / "movie.mp4", MovieFileType::quickTimeMovie);
    EXPECT_FALSE(missing.writer->startWriting());
    EXPECT_EQ(missing.writer->status(), MovieWriter::Status::failed);
    EXPECT_TRUE(missing.writer->error());
    EXPECT_FALSE(missing.video->isReadyForMoreMediaData());

    // Writes that start failing mid-movie (the file grows past what the
    // process may write, as on a full disk): the status turns failed,
    // inputs refuse, and finishing still completes once.
    // Video alone, so the muxer has nothing to wait for before it writes.
    Movie movie;
    movie.writer = *MovieWriter::create(folder / "big.mp4", MovieFileType::quickTimeMovie);
    movie.video = std::make_shared<MovieWriterInput>(MovieVideoSettings{});
    movie.writer->add(movie.video);
    test::FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(movie.writer->startWriting());
    movie.writer->startSession(at(0));
    // Every picture waits for room, so a slow machine still writes past the
    // limit rather than skipping most of them.
    const auto failed = [&] { return movie.writer->status() == MovieWriter::Status::failed; };
    for (int i = 0; i < 600 && !failed(); ++i) {
        ASSERT_TRUE(test::eventually([&] { return failed() || movie.video->isReadyForMoreMediaData(); },
                                     std::chrono::seconds(30)));
        if (!failed()) movie.video->append(picture(1920, 1080, i, at(i / 30.0), true));
    }
    ASSERT_TRUE(test::eventually(failed, std::chrono::seconds(30)));
    EXPECT_EQ(movie.writer->error().value(), -EFBIG) << movie.writer->description();
    EXPECT_FALSE(movie.video->isReadyForMoreMediaData());
    EXPECT_FALSE(movie.video->append(picture(1920, 1080, 0, at(3))));
    movie.finish();
    EXPECT_EQ(movie.writer->status(), MovieWriter::Status::failed);
}

}  // namespace
}  // namespace sorven
