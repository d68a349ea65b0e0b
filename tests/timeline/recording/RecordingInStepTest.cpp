// A recording whose pictures come late keeps all of its sound, in step with
// the pictures: a source records a grey picture stream and a quiet tone,
// both stamped by the host clock, with a marker at the same moment in each
// (a white picture, a loud 1 kHz burst), while the recorder's queue stalls
// for a second, as a busy machine makes it. The movie's sound runs as long
// as its pictures and its burst lies where its white picture does.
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
constexpr double inStepLength = 3.5;
constexpr double inStepMarkerAt = 2.5;
// Long enough that a busy writer, which drops pictures it cannot take,
// keeps some of it.
constexpr double inStepMarkerLength = 0.3;
constexpr double inStepStallFrom = 0.5;
constexpr double inStepStallFor = 1.0;
// A frame or two: what a picture's time and an AAC frame may each add.
constexpr double inStepTolerance = 2 / inStepFrameRate;

bool inMarker(double seconds) { return seconds >= inStepMarkerAt && seconds < inStepMarkerAt + inStepMarkerLength; }

// Sound from `first` on: a quiet 440 Hz tone, the burst inside the marker.
SampleBuffer inStepSound(std::int64_t first, MediaTime time) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(inStepBlock) * 4);
    for (int i = 0; i < inStepBlock; ++i) {
        const double t = static_cast<double>(first + i) / inStepRate;
        const float value = inMarker(t) ? 0.8f * static_cast<float>(std::sin(2 * M_PI * 1000 * t))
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

TEST(RecordingInStepTest, LatePicturesNeitherLoseTheSoundNorMoveIt) {
    test::ProjectFolder project({test::cameraScene(Camera::avCamera("cam"))});
    RecordingManager::Dependencies dependencies;
    dependencies.recorderOptions.temporaryFile = [&project] { return project.nextTemporary(); };
    dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
    RecordingManager manager(dependencies);
    PassthroughSubject<RecordingFeeds::SourceFrame> raw;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    manager.setFeeds({raw.eraseToAnyPublisher(), AnyPublisher<RecordingFeeds::SourceFrame>::never(),
                      microphone.eraseToAnyPublisher()});
    std::atomic<bool> ended = false;
    auto watch = manager.recordingStatusPublisher().sink([&](const std::optional<RecordingStatus>& status) {
        if (status == RecordingStatus::ended) ended = true;
    });
    manager.startRecording(project.timeline);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return manager.recordingStatus().has_value(); }, 60s));
    ASSERT_EQ(manager.recordingStatus(), RecordingStatus::started);
    const auto recorder = manager.recorder("cam");
    ASSERT_TRUE(recorder);
    const MediaTime start = *manager.startTime();

    // Paced by the host clock; every time is the stream's own, from the start.
    std::promise<void> release;
    bool stalled = false, released = false;
    std::int64_t soundFrames = 0, pictures = 0;
    const auto paced = std::chrono::steady_clock::now();
    for (;;) {
        // Whatever is due is sent, up to the end, however late this thread ran.
        const double elapsed =
            std::min(std::chrono::duration<double>(std::chrono::steady_clock::now() - paced).count(), inStepLength);
        while (static_cast<double>(soundFrames + inStepBlock) <= elapsed * inStepRate) {
            const auto time = start + MediaTime::fromSeconds(static_cast<double>(soundFrames) / inStepRate, 48000);
            microphone.send(inStepSound(soundFrames, time));
            soundFrames += inStepBlock;
        }
        while (static_cast<double>(pictures) < elapsed * inStepFrameRate) {
            const double at = static_cast<double>(pictures) / inStepFrameRate;
            raw.send(std::make_pair(std::string("cam"), test::picture(640, 360, inMarker(at) ? 255 : 60,
                                                                      start + MediaTime::fromSeconds(at, 48000))));
            ++pictures;
        }
        if (!stalled && elapsed >= inStepStallFrom) {
            stalled = true;
            recorder->recordingQueue().post([held = release.get_future().share()] { held.wait(); });
        }
        if (stalled && !released && elapsed >= inStepStallFrom + inStepStallFor) {
            released = true;
            release.set_value();
        }
        if (elapsed >= inStepLength) break;
        std::this_thread::sleep_for(2ms);
    }
    if (!released) release.set_value();
    manager.stopRecording();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return ended.load(); }, 120s));

    const auto movie = project.media() / "ccam.mp4";
    const auto picture = pictureMarks(movie);
    const auto sound = soundMarks(movie);
    std::printf("pictures: %.3f s, white at %.3f s; sound: %.3f s, burst at %.3f s\n", picture.length, picture.marker,
                sound.length, sound.marker);
    ASSERT_FALSE(std::isnan(picture.length) || std::isnan(sound.length)) << "no movie at " << movie;
    // The sound runs as far as it was sent, whatever became of the pictures,
    // and its burst lies where the white picture was sent.
    EXPECT_NEAR(sound.length, inStepLength, inStepTolerance + 1024 / 44100.0)
        << "the sound lasts " << sound.length << " s, the pictures " << picture.length << " s";
    EXPECT_NEAR(sound.marker, inStepMarkerAt, inStepTolerance)
        << "the burst is at " << sound.marker << " s, the white picture at " << picture.marker << " s";
    // A busy writer drops pictures it cannot take (the recording's counted
    // loss; on a loaded machine it may keep none of the marker's), but every
    // picture it keeps stays at its own time: the pictures end with the last
    // one sent at the latest, and the first white one kept is one of the
    // marker's.
    EXPECT_LE(picture.length, inStepLength + 0.001);
    if (!std::isnan(picture.marker)) {
        EXPECT_GE(picture.marker, inStepMarkerAt - 0.001);
        EXPECT_LT(picture.marker, inStepMarkerAt + inStepMarkerLength);
    }
}

}  // namespace
}  // namespace sorven
