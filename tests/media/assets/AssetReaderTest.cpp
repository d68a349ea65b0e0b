/*
 * Runs AssetReader against small fixture movies and checks what comes out sample by sample. A test
 * makes a reader for a file and a time range, drains pictures and sound through the copy calls or
 * startReading(), and compares times, contents and the final status with values worked out from
 * the frame and sample rates. Other tests feed it files that are no movies, special files, and
 * broken, cut or damaged movies, where a refusal or an early end is the expected result. An empty
 * result from a copy call ends a drain, so the status is checked separately where it matters.
 */
#include "kit/media/assets/AssetReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/platform/RegularFile.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieFixtures.h"

namespace sorven {
namespace {

constexpr std::uint32_t format420f = fourCharCode("420f");

// The time is value / timescale seconds, kept as a fraction: secondsAt(101, 100) is 1.01 s and
// secondsAt(3, 2) is 1.5 s. Without a timescale the value is whole seconds.
MediaTime secondsAt(std::int64_t value, std::int32_t timescale = 1) { return MediaTime::make(value, timescale); }

// A refusal is recorded as a non-fatal failure and gives null, so the calling test has to assert
// the pointer before using it. Tests that expect a refusal call AssetReader::make directly
// instead.
std::unique_ptr<AssetReader> makeReader(const std::filesystem::path& file, MediaTime start, MediaTime end,
                                        bool video = true, bool audio = true) {
    auto reader = AssetReader::make(file, format420f, start, end, video, audio);
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : describe(reader.error()));
    return reader.ok() ? std::move(*reader) : nullptr;
}

// Every sample of one kind, up to `cap`.
std::vector<SampleBuffer> readAll(AssetReader& reader, bool video, std::size_t cap = 1000) {
    std::vector<SampleBuffer> samples;
    // The cap keeps a reader that never runs dry from hanging the test; the caller's count check
    // then fails instead.
    while (samples.size() < cap) {
        auto sample = video ? reader.copyNextVideoSampleBuffer() : reader.copyNextAudioSampleBuffer();
        // The end of the track and a failed read look the same here.
        if (!sample) break;
        samples.push_back(std::move(*sample));
    }
    return samples;
}

// Copies the bytes into real floats rather than casting the pointer. The result counts single
// values, not sample frames, so a stereo block gives twice its numSamples().
std::vector<float> pcm(const SampleBuffer& block) {
    const auto bytes = block.dataBuffer()->contiguousData();
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class AssetReaderTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
};

// The frame numbers are inclusive and count from the start of the movie at 30 frames a second. For
// 1.01 s to 1.5 s they are 30 and 44: frame 30 starts at 1.0 s and is still showing, while frame
// 45 starts exactly at the end.
struct RangeCase {
    const char* movie;
    MediaTime start, end;
    int firstFrame, lastFrame;
};

class AssetReaderRangeTest : public AssetReaderTest, public ::testing::WithParamInterface<RangeCase> {};

// Video: the frame showing at the start comes first (stamped with the start),
// every later frame starting before the end follows with its own time, and a
// frame starting exactly at the end is left out. Sound: interleaved float at
// the track's rate, from the start to just before the end without gaps.
TEST_P(AssetReaderRangeTest, ReadsTheFramesAndSoundOfTheRange) {
    const auto& range = GetParam();
    auto reader = makeReader(test::movie(range.movie), range.start, range.end);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->hasVideoTrackOutput());
    ASSERT_TRUE(reader->hasAudioTrackOutput());

    const auto frames = readAll(*reader, true);
    // Both ends count, hence the + 1: frames 30 to 44 are 15 samples.
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(range.lastFrame - range.firstFrame + 1));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int number = range.firstFrame + static_cast<int>(i);
        const auto& picture = frames[i].imageBuffer();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelFormat(), PixelFormat::nv12FullRange);
        EXPECT_EQ(picture->colorDescription().range, ColorRange::full);
        EXPECT_EQ(picture->size(), (Size<std::int64_t>{320, 240}));
        // The number is read out of the picture itself, so a right time on a wrong picture is
        // caught too.
        EXPECT_EQ(test::frameNumber(*picture), number) << "sample " << i;
        EXPECT_FALSE(frames[i].decodeTimeStamp().isValid());
        const MediaTime own = secondsAt(number, 30);
        // A first frame that began before the range is cut, not moved: it keeps its own end. Frame
        // 30 read from 1.01 s is stamped 1.01 s and lasts 1 + 1/30 - 1.01, about 0.0233 s, so
        // frame 31 follows without a gap.
        if (i == 0 && own < range.start) {
            EXPECT_EQ(frames[i].presentationTimeStamp(), range.start);
            EXPECT_EQ(frames[i].duration(), own + secondsAt(1, 30) - range.start);
        } else {
            EXPECT_EQ(frames[i].presentationTimeStamp(), own);
            EXPECT_EQ(frames[i].duration(), secondsAt(1, 30));
        }
        EXPECT_LT(frames[i].presentationTimeStamp(), range.end);
    }
    // readAll() has already met the end once; asking again must still give nothing.
    EXPECT_FALSE(reader->copyNextVideoSampleBuffer());

    const auto blocks = readAll(*reader, false);
    ASSERT_FALSE(blocks.empty());
    // The first sample at or after the start. The small subtraction absorbs floating-point error:
    // 1.01 s is exactly sample 44541, and a product a hair above that would otherwise round up to
    // 44542.
    const std::int64_t firstSample = static_cast<std::int64_t>(std::ceil(range.start.seconds() * 44100 - 1e-9));
    // The sound track ends at 3 s.
    const std::int64_t endSample =
        static_cast<std::int64_t>(std::ceil(std::min(range.end.seconds(), 3.0) * 44100 - 1e-9));
    // The sample number at which the coming block must begin. It grows by each block's length, so
    // a gap or an overlap shows up as a wrong time stamp.
    std::int64_t next = firstSample;
    std::vector<float> sound;
    for (const auto& block : blocks) {
        const auto* description = block.formatDescription()->audioStreamDescription();
        ASSERT_TRUE(description);
        EXPECT_EQ(*description, AudioStreamDescription::float32(44100, 1, true));
        EXPECT_EQ(block.presentationTimeStamp(), secondsAt(next, 44100));
        // The duration is that of one sample, not of the whole block.
        EXPECT_EQ(block.duration(), secondsAt(1, 44100));
        const auto samples = pcm(block);
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), block.numSamples());
        next += block.numSamples();
        sound.insert(sound.end(), samples.begin(), samples.end());
    }
    // The end is exclusive: for 1.5 s the count stops at 66150, so the last sample read is 66149.
    EXPECT_EQ(next, endSample) << "sound ends just before the end";
    EXPECT_FALSE(reader->copyNextAudioSampleBuffer());
    // Checked after both tracks have been drained, since sound left unread would keep the reader
    // from being done.
    EXPECT_EQ(reader->readerStatus(), AssetReader::Status::completed);

    // The tone is there: rising zero crossings 1/440 s apart.
    std::vector<std::size_t> crossings;
    for (std::size_t i = 1; i < sound.size(); ++i)
        if (sound[i - 1] < 0 && sound[i] >= 0) crossings.push_back(i);
    // The shortest range, 0.49 s, holds about 215 periods of the tone, so 100 leaves ample room.
    // It also keeps the division below away from zero.
    ASSERT_GE(crossings.size(), 100u);
    // N crossings span N - 1 periods. Averaging over the whole stretch evens out crossings that
    // fall on whole samples, as one period is about 100.2 samples.
    const double period = static_cast<double>(crossings.back() - crossings.front()) / (crossings.size() - 1);
    EXPECT_NEAR(44100 / period, 440, 2);
}

// The ranges cover a start on the first frame, a start inside a frame, and a start exactly on
// frame 75 with an end far past the movie, where reading stops at frame 89.
INSTANTIATE_TEST_SUITE_P(Ranges, AssetReaderRangeTest,
                         ::testing::Values(RangeCase{"hevc.mp4", secondsAt(0), secondsAt(2), 0, 59},
                                           RangeCase{"h264.mp4", secondsAt(0), secondsAt(2), 0, 59},
                                           RangeCase{"hevc.mp4", secondsAt(101, 100), secondsAt(3, 2), 30, 44},
                                           RangeCase{"h264.mp4", secondsAt(101, 100), secondsAt(3, 2), 30, 44},
                                           RangeCase{"h264.mp4", secondsAt(5, 2), secondsAt(10), 75, 89}));

TEST_F(AssetReaderTest, PicturesComeFromTheSharedPool) {
    auto reader = makeReader(test::movie("h264.mp4"), secondsAt(0), secondsAt(1), true, false);
    ASSERT_TRUE(reader);
    const auto pool = PixelBufferPool::shared({320, 240}, format420f);
    // The pool is shared, so other holders may already have buffers out; the test compares with
    // this count rather than with zero.
    const auto before = pool->outstanding();
    auto sample = reader->copyNextVideoSampleBuffer();
    ASSERT_TRUE(sample);
    EXPECT_EQ(pool->outstanding(), before + 1);
    // Dropping the sample releases its picture, which must go back to the pool at once.
    sample.reset();
    EXPECT_EQ(pool->outstanding(), before);
}

TEST_F(AssetReaderTest, AMovieWithoutSoundGivesNoSoundAtOnceAndAllItsPictures) {
    auto reader = makeReader(test::movie("video-only.mp4"), secondsAt(0), MediaTime::positiveInfinityTime());
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasAudioTrackOutput());
    // Asked before any picture is read, so the missing sound must not wait for the video.
    EXPECT_FALSE(reader->copyNextAudioSampleBuffer());
    const auto frames = readAll(*reader, true);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(test::movieFrames));
    EXPECT_EQ(test::frameNumber(*frames.back().imageBuffer()), test::movieFrames - 1);
    EXPECT_EQ(reader->readerStatus(), AssetReader::Status::completed);
}

TEST_F(AssetReaderTest, SoundKeepsTheTracksRateAndChannels) {
    auto reader = makeReader(test::movie("audio-only.mp4"), secondsAt(1), secondsAt(2));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasVideoTrackOutput());
    EXPECT_FALSE(reader->copyNextVideoSampleBuffer());
    const auto blocks = readAll(*reader, false);
    ASSERT_FALSE(blocks.empty());
    std::int64_t frames = 0;
    for (const auto& block : blocks) {
        EXPECT_EQ(*block.formatDescription()->audioStreamDescription(),
                  AudioStreamDescription::float32(48000, 2, true));
        // A single entry stands for all samples of the block: two channels of 4-byte floats make 8
        // bytes.
        EXPECT_EQ(block.sampleSizes(), std::vector<std::size_t>{8});
        EXPECT_EQ(static_cast<std::int64_t>(pcm(block).size()), 2 * block.numSamples());
        frames += block.numSamples();
    }
    EXPECT_EQ(blocks.front().presentationTimeStamp(), secondsAt(48000, 48000));
    // One second at 48000 Hz must be exact, with no extra samples from the blocks that straddle
    // the start or the end.
    EXPECT_EQ(frames, 48000);
}

// startReading() publishes every picture of the range and the status, and
// returns once the video runs out, also when there is no video at all.
TEST_F(AssetReaderTest, StartReadingPublishesEveryPictureAndReturns) {
    struct Case {
        const char* movie;
        bool audio;
        std::size_t pictures;
        AssetReader::Status last;
    };
    // One second of video is 30 pictures. The second case ends as reading, not completed, because
    // startReading() leaves the sound track undrained.
    for (const auto& c : {Case{"h264.mp4", false, 30, AssetReader::Status::completed},
                          Case{"audio-only.mp4", true, 0, AssetReader::Status::reading}}) {
        SCOPED_TRACE(c.movie);
        auto reader = makeReader(test::movie(c.movie), secondsAt(0), secondsAt(1), true, c.audio);
        ASSERT_TRUE(reader);
        test::Recorder<std::optional<SampleBuffer>> pictures;
        test::Recorder<std::optional<AssetReader::Status>> statuses;
        // Both subscriptions are made before startReading(), which does its work before it
        // returns. The recorders are declared first and so outlive them.
        auto a = reader->sampleBufferPublisher().sink(pictures.adder());
        auto b = reader->statusPublisher().sink(statuses.adder());
        reader->startReading();
        // Empty values are published as well, so just those holding a sample are counted.
        EXPECT_EQ(pictures.count([](const auto& p) { return p.has_value(); }), c.pictures);
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(statuses.values()[1], AssetReader::Status::unknown);
        EXPECT_EQ(statuses.values().back(), c.last);
        EXPECT_FALSE(reader->sampleBuffer());
    }
}

TEST_F(AssetReaderTest, ConstructionFailsForWhatIsNotAMovie) {
    test::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before its path is handed to a reader.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    // The playlist and the concat script both name a real movie. If the reader followed such
    // references, opening would succeed; the test requires a refusal instead.
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + test::movie("h264.mp4").string() + "\n#EXT-X-ENDLIST\n";
    for (const auto& file :
         {dir / "missing.mp4", write("empty.mp4", ""), write("text.mp4", "just some words\n"),
          write("list.mp4", playlist),
          write("concat.mp4", "ffconcat version 1.0\nfile '" + test::movie("h264.mp4").string() + "'\n")}) {
        SCOPED_TRACE(file.filename().string());
        auto reader = AssetReader::make(file, format420f, secondsAt(0), secondsAt(1), true, true);
        ASSERT_FALSE(reader.ok());
        EXPECT_EQ(reader.error().category(), ffmpegErrorCategory());
    }
    const auto movie = test::movie("h264.mp4");
    // From here the movie is good and one argument at a time is wrong, so the error can come from
    // that argument alone: the format, an end before the start, then an invalid start.
    EXPECT_EQ(AssetReader::make(movie, fourCharCode("L00f"), secondsAt(0), secondsAt(1), true, true).error(),
              MediaStatus::unsupportedFormat);
    EXPECT_EQ(AssetReader::make(movie, format420f, secondsAt(2), secondsAt(1), true, true).error(),
              MediaStatus::invalidParameter);
    EXPECT_EQ(AssetReader::make(movie, format420f, MediaTime::invalidTime(), secondsAt(1), true, true).error(),
              MediaStatus::invalidParameter);
}

// A named pipe where a movie belongs would keep its reader in open() until
// someone writes into it, which nobody does; nor may a device or a folder
// be read as one. Each is refused at once, by what it is, link or not.
TEST_F(AssetReaderTest, WhatIsNoRegularFileIsRefusedByKindWithoutWaiting) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir / "pipe.mp4", dir / "link.mp4");
    std::filesystem::create_directory(dir / "folder.mp4");
    const std::vector<std::pair<std::filesystem::path, IrregularFile>> cases = {
        {dir / "pipe.mp4", IrregularFile::namedPipe},
        {dir / "link.mp4", IrregularFile::namedPipe},
        {dir / "folder.mp4", IrregularFile::folder},
        {"/dev/zero", IrregularFile::characterDevice},
    };
    for (const auto& [file, kind] : cases) {
        SCOPED_TRACE(file.string());
        auto reader = AssetReader::make(file, format420f, secondsAt(0), secondsAt(1), true, true);
        ASSERT_FALSE(reader.ok());
        // The exact code is compared, so a general open error would not pass. movieLength() must
        // refuse the same file for the same reason.
        EXPECT_EQ(reader.error(), make_error_code(kind));
        const auto length = movieLength(file);
        ASSERT_FALSE(length.ok());
        EXPECT_EQ(length.error(), make_error_code(kind));
    }
    EXPECT_EQ(make_error_code(IrregularFile::namedPipe).message(), "a named pipe, not a regular file");
    // A movie is still opened through a link, and by a name with a colon.
    std::filesystem::create_symlink(test::movie("h264.mp4"), dir / "take:1.mp4");
    EXPECT_TRUE(AssetReader::make(dir / "take:1.mp4", format420f, secondsAt(0), secondsAt(1), true, true).ok());
}

// A movie whose decoder set-up is broken opens, but cannot start: each copy
// logs the failure and tries again; startReading() says so on standard output.
TEST_F(AssetReaderTest, AFailedStartIsLoggedAndTriedAgain) {
    test::TempDir dir;
    std::ifstream in(test::movie("hevc.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Finds the four letters of the box type. The payload starts 4 bytes later; its first 23 bytes
    // are left alone and the next 37 become 0xff. The file keeps its length, so the offsets in it
    // stay valid.
    const auto box = bytes.find("hvcC");
    ASSERT_NE(box, std::string::npos);
    // Past the fixed header, every parameter-set length runs off the end.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(box + 4 + 23),
              bytes.begin() + static_cast<std::ptrdiff_t>(box + 4 + 60), '\xff');
    const auto broken = dir / "broken.mp4";
    std::ofstream(broken, std::ios::binary) << bytes;

    test::Recorder<std::string> errors;
    auto logs = Log::logs().sink([add = errors.adder()](const Log::Entry& e) {
        if (e.level == Log::Level::error) add(e.message);
    });
    auto reader = makeReader(broken, secondsAt(0), secondsAt(1), true, false);
    // Opening must succeed: the fault is meant to surface at the first copy, not in make().
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->copyNextVideoSampleBuffer());
    EXPECT_FALSE(reader->copyNextVideoSampleBuffer());
    EXPECT_FALSE(reader->didStartReading());
    EXPECT_EQ(reader->readerStatus(), AssetReader::Status::failed);
    const auto lines = errors.values();
    // Two copies, two lines: the second call tried to start again instead of silently returning
    // the first failure.
    ASSERT_EQ(lines.size(), 2u);
    // rfind() with position 0 tests for a prefix, leaving the error number that follows open.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("Could not start reading asset ffmpeg error -", 0), 0u) << line;

    ::testing::internal::CaptureStdout();
    reader->startReading();
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>> Error start reading\n"), std::string::npos) << out;
    EXPECT_EQ(reader->status(), AssetReader::Status::failed);
}

// Truncated anywhere, a movie gives an error or fewer samples, in order.
TEST_F(AssetReaderTest, TruncatedMoviesGiveAnErrorOrFewerSamples) {
    test::TempDir dir;
    for (const char* name : {"faststart.mp4", "h264.mp4"}) {
        std::ifstream in(test::movie(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (double share : {0.05, 0.3, 0.6, 0.95}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(share));
            const auto cut = dir / "cut.mp4";
            std::ofstream(cut, std::ios::binary | std::ios::trunc)
                << bytes.substr(0, static_cast<std::size_t>(share * static_cast<double>(bytes.size())));
            auto reader =
                AssetReader::make(cut, format420f, secondsAt(0), MediaTime::positiveInfinityTime(), true, true);
            // Refusing a cut file is a valid outcome; the checks below apply when it still opens.
            if (!reader.ok()) continue;
            const auto frames = readAll(**reader, true);
            // Strictly fewer, even with 95% of the bytes present.
            EXPECT_LT(frames.size(), static_cast<std::size_t>(test::movieFrames));
            for (std::size_t i = 1; i < frames.size(); ++i)
                EXPECT_GT(frames[i].presentationTimeStamp(), frames[i - 1].presentationTimeStamp());
            // The sound has no expected count here; draining it just has to come to an end.
            readAll(**reader, false);
        }
    }
}

// Random damage anywhere in a movie: reading ends, with whatever survived.
TEST_F(AssetReaderTest, DamagedMoviesAreReadToAnEndWithoutHarm) {
    test::TempDir dir;
    std::ifstream in(test::movie("faststart.mp4"), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    // The fixed seed gives the same damage on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(1234);
    // Counts without keeping the samples, and gives up at 5000. A result below that means the
    // reader itself came to an end.
    const auto count = [](AssetReader& reader, bool video) {
        std::size_t n = 0;
        while (n < 5000 && (video ? reader.copyNextVideoSampleBuffer() : reader.copyNextAudioSampleBuffer())) ++n;
        return n;
    };
    const auto damaged = dir / "damaged.mp4";
    for (int round = 0; round < 60; ++round) {
        std::string bytes = original;
        // Between 1 and 16 bytes are overwritten, and the same position may be hit twice.
        const int hits = 1 + static_cast<int>(random() % 16);
        // Half the rounds hit the index (the first few kilobytes), half anywhere.
        const std::size_t span = round % 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 4096);
        for (int i = 0; i < hits; ++i) bytes[random() % span] = static_cast<char>(random());
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        auto reader =
            AssetReader::make(damaged, format420f, secondsAt(0), MediaTime::positiveInfinityTime(), true, true);
        // Damage may make the file unreadable from the outset, which is as good an end as any.
        if (!reader.ok()) continue;
        EXPECT_LT(count(**reader, true), 5000u) << "round " << round;
        EXPECT_LT(count(**reader, false), 5000u) << "round " << round;
    }
}

}  // namespace
}  // namespace sorven
