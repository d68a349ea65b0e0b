// A recording keeps its sound in step with its pictures whatever the
// pictures do: a source records a grey picture stream and a quiet tone,
// both stamped by the host clock, with a marker at the same moment in each
// (a white picture, a loud 1 kHz burst). While the recorder's queue stalls
// for a second, as a busy machine makes it, the movie's sound runs as long
// as its pictures and its burst lies where its white picture does; while
// the source holds its first picture back, the movie still begins at the
// recording's start with its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr double inStepRate = 48000;
// A microphone's small buffers: many of them wait behind a late picture.
constexpr int inStepBlock = 256;
constexpr double inStepFrameRate = 30;
// Long enough that a busy writer, which drops pictures it cannot take,
// keeps some of it.
constexpr double inStepMarkerLength = 0.3;
// A frame or two: what a picture's time and an AAC frame may each add.
constexpr double inStepTolerance = 2 / inStepFrameRate;

// How the source and the recorder behave, in seconds from the recording's
// start.
struct Pacing {
    double length = 3.5;
    double markerAt = 2.5;
    // The source's first picture.
    double picturesFrom = 0;
    // The recorder's queue held back for a while; none when negative.
    double stallFrom = -1;
    double stallFor = 0;

    bool inMarker(double seconds) const { return seconds >= markerAt && seconds < markerAt + inStepMarkerLength; }
};

// Sound from `first` on: a quiet 440 Hz tone, the burst inside the marker.
SampleBuffer inStepSound(const Pacing& pacing, std::int64_t first, MediaTime time) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(inStepBlock) * 4);
    for (int i = 0; i < inStepBlock; ++i) {
        const double t = static_cast<double>(first + i) / inStepRate;
        const float value = pacing.inMarker(t) ? 0.8f * static_cast<float>(std::sin(2 * M_PI * 1000 * t))
                                               : 0.05f * static_cast<float>(std::sin(2 * M_PI * 440 * t));
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * 4, &value, 4);
    }
    auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(inStepRate, 1, true));
    SampleTimingInfo timing;
    timing.presentationTimeStamp = time;
    timing.duration = MediaTime::make(1, static_cast<std::int32_t>(inStepRate));
    return *SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, inStepBlock, {timing}, {4});
}

std::string inStepOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

struct TrackMarks {
    double start = NAN;   // seconds from the movie's zero to the track's start
    double length = NAN;  // seconds from the movie's zero to the track's end
    double marker = NAN;  // seconds from the movie's zero to the marker
};

// The picture track: each frame's time and mean luma.
TrackMarks pictureMarks(const std::filesystem::path& movie) {
    const auto lines = inStepOutput("ffprobe -v error -f lavfi \"movie='" + movie.string() +
                                    "',signalstats\" -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG "
                                    "-of csv=p=0 2>/dev/null");
    TrackMarks marks;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        double time = NAN, luma = NAN;
        if (std::sscanf(line.c_str(), "%lf,%lf", &time, &luma) != 2) continue;
        if (std::isnan(marks.start)) marks.start = time;
        if (std::isnan(marks.marker) && luma > 200) marks.marker = time;
        marks.length = time + 1 / inStepFrameRate;
    }
    return marks;
}

// The sound track, decoded to mono 44.1 kHz from its start.
TrackMarks soundMarks(const std::filesystem::path& movie) {
    const auto audio = test::stream(test::probe(movie), "audio");
    const double start = test::number(audio, "start_time");
    const auto pcm = inStepOutput("ffmpeg -v error -nostdin -i '" + movie.string() +
                                  "' -map 0:a:0 -ac 1 -ar 44100 -f f32le - 2>/dev/null");
    const std::size_t count = pcm.size() / 4;
    TrackMarks marks;
    if (std::isnan(start) || count == 0) return marks;
    marks.start = start;
    marks.length = start + static_cast<double>(count) / 44100;
    for (std::size_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, pcm.data() + i * 4, 4);
        if (std::fabs(value) > 0.4f) {
            marks.marker = start + static_cast<double>(i) / 44100;
            break;
        }
    }
    return marks;
}

struct Recorded {
    TrackMarks picture;
    TrackMarks sound;
};

// One recording of a camera scene, fed as `pacing` says, then stopped and
// read back.
Recorded recordPaced(const Pacing& pacing) {
    test::ProjectFolder project({test::cameraScene(Camera::avCamera("cam"))});
    RecordingManager::Dependencies dependencies;
    dependencies.recorderOptions.temporaryFile = [&project] { return project.nextTemporary(); };
    dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
    RecordingManager manager(MainLoop::shared(), HostClock::shared(), dependencies);
    PassthroughSubject<RecordingFeeds::SourceFrame> raw;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    manager.setFeeds({raw.eraseToAnyPublisher(), AnyPublisher<RecordingFeeds::SourceFrame>::never(),
                      microphone.eraseToAnyPublisher()});
    std::atomic<bool> ended = false;
    auto watch = manager.recordingStatusPublisher().sink([&](const std::optional<RecordingStatus>& status) {
        if (status == RecordingStatus::ended) ended = true;
    });
    manager.startRecording(project.timeline);
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return manager.recordingStatus().has_value(); }, 60s));
    EXPECT_EQ(manager.recordingStatus(), RecordingStatus::started);
    const auto recorder = manager.recorder("cam");
    if (!recorder || manager.recordingStatus() != RecordingStatus::started) return {};
    const MediaTime start = *manager.startTime();

    // Paced by the host clock; every time is the stream's own, from the start.
    std::promise<void> release;
    bool stalled = false, released = pacing.stallFrom < 0;
    std::int64_t soundFrames = 0, pictures = 0;
    const auto paced = std::chrono::steady_clock::now();
    for (;;) {
        // Whatever is due is sent, up to the end, however late this thread ran.
        const double elapsed =
            std::min(std::chrono::duration<double>(std::chrono::steady_clock::now() - paced).count(), pacing.length);
        while (static_cast<double>(soundFrames + inStepBlock) <= elapsed * inStepRate) {
            const auto time = start + MediaTime::fromSeconds(static_cast<double>(soundFrames) / inStepRate, 48000);
            microphone.send(inStepSound(pacing, soundFrames, time));
            soundFrames += inStepBlock;
        }
        while (static_cast<double>(pictures) < elapsed * inStepFrameRate) {
            const double at = static_cast<double>(pictures) / inStepFrameRate;
            ++pictures;
            // A source that holds its pictures back sends none of these.
            if (at < pacing.picturesFrom) continue;
            raw.send(std::make_pair(std::string("cam"), test::picture(640, 360, pacing.inMarker(at) ? 255 : 60,
                                                                      start + MediaTime::fromSeconds(at, 48000))));
        }
        if (!stalled && !released && elapsed >= pacing.stallFrom) {
            stalled = true;
            recorder->recordingQueue().post([held = release.get_future().share()] { held.wait(); });
        }
        if (stalled && !released && elapsed >= pacing.stallFrom + pacing.stallFor) {
            released = true;
            release.set_value();
        }
        if (elapsed >= pacing.length) break;
        std::this_thread::sleep_for(2ms);
    }
    if (!released) release.set_value();
    manager.stopRecording();
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ended.load(); }, 120s));

    const auto movie = project.media() / "ccam.mp4";
    Recorded recorded{pictureMarks(movie), soundMarks(movie)};
    std::printf("pictures: %.3f to %.3f s, white at %.3f s; sound: %.3f to %.3f s, burst at %.3f s\n",
                recorded.picture.start, recorded.picture.length, recorded.picture.marker, recorded.sound.start,
                recorded.sound.length, recorded.sound.marker);
    return recorded;
}

TEST(RecordingInStepTest, LatePicturesNeitherLoseTheSoundNorMoveIt) {
    Pacing pacing;
    pacing.stallFrom = 0.5;
    pacing.stallFor = 1.0;
    const auto [picture, sound] = recordPaced(pacing);
    ASSERT_FALSE(std::isnan(picture.length) || std::isnan(sound.length)) << "no movie";
    // The sound runs as far as it was sent, whatever became of the pictures,
    // and its burst lies where the white picture was sent.
    EXPECT_NEAR(sound.length, pacing.length, inStepTolerance + 1024 / 44100.0)
        << "the sound lasts " << sound.length << " s, the pictures " << picture.length << " s";
    EXPECT_NEAR(sound.marker, pacing.markerAt, inStepTolerance)
        << "the burst is at " << sound.marker << " s, the white picture at " << picture.marker << " s";
    // A busy writer drops pictures it cannot take (the recording's counted
    // loss; on a loaded machine it may keep none of the marker's), but every
    // picture it keeps stays at its own time: the pictures end with the last
    // one sent at the latest, and the first white one kept is one of the
    // marker's.
    EXPECT_LE(picture.length, pacing.length + 0.001);
    if (!std::isnan(picture.marker)) {
        EXPECT_GE(picture.marker, pacing.markerAt - 0.001);
        EXPECT_LT(picture.marker, pacing.markerAt + inStepMarkerLength);
    }
}

// A camera whose first picture comes late (it is still waking, or a busy
// machine holds its pictures back): the movie begins at the recording's
// start all the same, with the sound from then on, and its pictures where
// they came.
TEST(RecordingInStepTest, PicturesHeldBackAtTheStartNeitherDelayNorLoseTheSound) {
    Pacing pacing;
    pacing.length = 3.0;
    pacing.markerAt = 0.5;  // in the sound only: no picture comes before 1.5 s
    pacing.picturesFrom = 1.5;
    const auto [picture, sound] = recordPaced(pacing);
    ASSERT_FALSE(std::isnan(picture.length) || std::isnan(sound.length)) << "no movie";
    EXPECT_NEAR(sound.start, 0, inStepTolerance) << "the sound begins " << sound.start << " s after the start";
    EXPECT_NEAR(sound.marker, pacing.markerAt, inStepTolerance) << "the burst is at " << sound.marker << " s";
    EXPECT_NEAR(sound.length, pacing.length, inStepTolerance + 1024 / 44100.0);
    EXPECT_GE(picture.start, pacing.picturesFrom - 0.001) << "a picture before the first one sent";
    EXPECT_LE(picture.length, pacing.length + 0.001);
}

}  // namespace
}  // namespace sorven
