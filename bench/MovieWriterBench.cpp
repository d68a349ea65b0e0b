// Writing a movie as the exporters do: 300 pictures of 1080p '420f' and a
// mono 48 kHz 440 Hz tone through MovieWriter (offline inputs) into HEVC
// (libx265 ultrafast, Main profile, 26,214,400 bit/s, keyint = min-keyint =
// 30, closed GOPs, no info SEI, full range) and AAC stereo 44.1 kHz in a
// QuickTime movie. Baseline in the same run: the ffmpeg command line
// encoding the same raw pictures (a 30-picture NV12 file read ten times)
// and the same raw tone with the same settings into the same container.
//
// Both are measured in CPU time (user + system, all threads): this process
// for the writer, the child for ffmpeg. BM_MovieWriterOverFfmpeg reports
// writer_cpu_s, ffmpeg_cpu_s and writer_over_ffmpeg (target: at most 1.1).
// The writer's pictures are in memory before the clock starts; ffmpeg also
// reads its input, from the page cache.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/AudioStreamDescription.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/assets/MovieWriter.h"
#include "kit/platform/DispatchQueue.h"

extern char** environ;

namespace {

using namespace sorven;
using namespace sorven::bench;

constexpr int frames = 300;
// Picture n of the movie is picture n % 30 of this set. `frames` must stay a multiple of it: the
// ffmpeg side derives its number of passes by integer division, and a remainder would give it
// fewer pictures than the writer.
constexpr int distinctFrames = 30;
constexpr int toneRate = 48000;
// 1,600 samples, the sound of one picture at 30 a second, so `frames` blocks last exactly as long
// as `frames` pictures: 10 seconds.
constexpr int toneBlock = toneRate / 30;
constexpr std::int64_t bitRate = 26'214'400;
// Reaches only the ffmpeg command line. The bit rate above is handed to both sides, but these
// settings are not, so a change to the writer's own encoder settings has to be repeated here for
// the ratio to stay meaningful.
const char* x265Params = "keyint=30:min-keyint=30:open-gop=0:info=0:log-level=error";

// Holds each input twice: in memory for the writer and as raw files for ffmpeg. A failure in the
// constructor shows only as too few pictures, which `ok()` tests. The destructor removes the whole
// folder, including the movies both sides write into it.
struct Inputs {
    std::filesystem::path directory;
    std::vector<PixelBuffer> pictures;
    std::vector<float> tone;

    Inputs() {
        // mkdtemp replaces the X's in place, so this has to be a writable array. If it fails,
        // `directory` stays empty and the destructor removes nothing.
        char pattern[] = "/tmp/sorven-moviewriterbench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        directory = pattern;
        if (runMeasured({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1920x1080:rate=30", "-frames:v", std::to_string(distinctFrames), "-pix_fmt",
                         "nv12", "-f", "rawvideo", (directory / "pictures.nv12").string()}) < 0)
            return;
        std::ifstream raw(directory / "pictures.nv12", std::ios::binary);
        // One NV12 picture is 2,073,600 luma bytes followed by half as many chroma bytes,
        // 3,110,400 in all.
        const std::size_t lumaBytes = 1920 * 1080;
        std::vector<char> bytes(lumaBytes * 3 / 2);
        // A short read ends the loop, so a truncated file leaves fewer than 30 pictures and `ok()`
        // is false.
        for (int i = 0; i < distinctFrames && raw.read(bytes.data(), static_cast<std::streamsize>(bytes.size())); ++i) {
            auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 1920, 1080);
            auto lock = picture->lock(false);
            // The file's rows are packed at 1920 bytes, while the buffer's rows start
            // `bytesPerRow` apart, so each row is copied by itself.
            for (int y = 0; y < 1080; ++y)
                std::memcpy(picture->mutableBaseAddress(0) + y * picture->bytesPerRow(0), bytes.data() + y * 1920,
                            1920);
            // Chroma has half the rows, but each is still 1920 bytes wide: 960 CbCr pairs of two
            // bytes.
            for (int y = 0; y < 540; ++y)
                std::memcpy(picture->mutableBaseAddress(1) + y * picture->bytesPerRow(1),
                            bytes.data() + lumaBytes + y * 1920, 1920);
            pictures.push_back(*picture);
        }
        // 300 * 1,600 = 480,000 samples at a peak of 0.25.
        tone.resize(static_cast<std::size_t>(frames) * toneBlock);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / toneRate));
        // Bare floats in the machine's byte order, with no header, so the ffmpeg command has to
        // name the format (f32le), rate and channel count itself. The temporary stream closes at
        // the end of this statement, which leaves the file complete before ffmpeg opens it.
        std::ofstream(directory / "tone.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 4));
    }
    ~Inputs() {
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
    bool ok() const { return pictures.size() == distinctFrames; }
};

// Writes the movie with MovieWriter; true when it completed.
bool writeMovie(const Inputs& inputs, const std::filesystem::path& path) {
    auto created = MovieWriter::create(path, MovieFileType::quickTimeMovie);
    if (!created) return false;
    auto writer = *created;
    MovieVideoSettings videoSettings;
    videoSettings.averageBitRate = bitRate;
    auto video = std::make_shared<MovieWriterInput>(videoSettings);
    auto audio = std::make_shared<MovieWriterInput>(MovieAudioSettings{});
    writer->add(video);
    writer->add(audio);
    if (!writer->startWriting()) return false;
    writer->startSession(MediaTime::zero());

    const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(toneRate, 1, true));
    // Each input has its own queue, so a full input does not hold up the other. Each counter below
    // is touched only on its own feeder's queue.
    DispatchQueue videoFeeder("co.sorven.MovieWriterBench.video"), audioFeeder("co.sorven.MovieWriterBench.audio");
    int nextPicture = 0, nextBlock = 0;
    video->requestMediaDataWhenReady(videoFeeder, [&] {
        while (video->isReadyForMoreMediaData()) {
            if (nextPicture == frames) return video->markAsFinished();
            SampleTimingInfo timing;
            // Picture 45 is shown at 45/30 = 1.5 s and reuses stored picture 45 % 30 = 15.
            timing.presentationTimeStamp = MediaTime::make(nextPicture, 30);
            video->append(*SampleBuffer::make(inputs.pictures[nextPicture % distinctFrames], timing));
            ++nextPicture;
        }
    });
    audio->requestMediaDataWhenReady(audioFeeder, [&] {
        while (audio->isReadyForMoreMediaData()) {
            if (nextBlock == frames) return audio->markAsFinished();
            // Each block gets its own 6,400-byte copy, which is moved into the sample buffer, so
            // the sample does not refer to `inputs.tone`.
            std::vector<std::uint8_t> bytes(toneBlock * 4);
            std::memcpy(bytes.data(), inputs.tone.data() + static_cast<std::size_t>(nextBlock) * toneBlock,
                        bytes.size());
            SampleTimingInfo timing;
            // Counted in samples: block 45 starts at 72,000/48,000 = 1.5 s, together with picture
            // 45.
            timing.presentationTimeStamp = MediaTime::make(static_cast<std::int64_t>(nextBlock) * toneBlock, toneRate);
            // The single timing and the single size of 4 bytes stand for all 1,600 samples of the
            // block.
            audio->append(
                *SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, toneBlock, {timing}, {4}));
            ++nextBlock;
        }
    });
    // The feeders finish their inputs; the writer then finishes the file.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // `sync` reads each counter on the queue that writes it, so no lock is needed for them. The
    // audio queue is asked only once the video count is reached. Nothing notifies `done` during
    // this phase, so the timed wait is just a 20 ms pause between polls.
    auto waitForFeeders = [&] {
        for (;;) {
            const bool fed = videoFeeder.sync([&] { return nextPicture == frames; }) &&
                             audioFeeder.sync([&] { return nextBlock == frames; });
            if (fed) return;
            std::unique_lock lock(mutex);
            done.wait_for(lock, std::chrono::milliseconds(20));
        }
    };
    waitForFeeders();
    writer->finishWriting([&] {
        // Notifying with the mutex held matters because the mutex and the condition variable are
        // locals of this function: the waiter cannot wake, return and destroy them before the
        // callback has let go of the lock.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    // Locked only after `finishWriting` has returned, so a callback that runs inside that call can
    // still take the mutex. The predicate also covers a callback that came before the wait.
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return writer->status() == MovieWriter::Status::completed;
}

void BM_MovieWriterOverFfmpeg(benchmark::State& state) {
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    // Made on the first call and kept until the process exits, so producing the raw inputs stays
    // outside both measurements.
    static const Inputs inputs;
    if (!inputs.ok()) {
        state.SkipWithError("could not make the raw pictures with ffmpeg");
        return;
    }
    double writer = 0, ffmpeg = 0;
    for (auto _ : state) {
        // Done before the clock is read, so removing an earlier movie is not charged to the
        // writer.
        std::filesystem::remove(inputs.directory / "writer.mov");
        const double before = cpuSeconds();
        if (!writeMovie(inputs, inputs.directory / "writer.mov")) {
            state.SkipWithError("the writer failed");
            return;
        }
        // Covers everything from creating the writer to its completion callback, including the
        // feeders' copying of the tone.
        writer = cpuSeconds() - before;
        // `-stream_loop` counts the repeats after the first pass: 300 / 30 - 1 = 9, which makes
        // ten passes and 300 pictures.
        ffmpeg = runMeasured({"ffmpeg",
                              "-nostdin",
                              "-loglevel",
                              "error",
                              "-y",
                              "-stream_loop",
                              std::to_string(frames / distinctFrames - 1),
                              "-color_range",
                              "pc",
                              "-f",
                              "rawvideo",
                              "-pix_fmt",
                              "nv12",
                              "-s",
                              "1920x1080",
                              "-r",
                              "30",
                              "-i",
                              (inputs.directory / "pictures.nv12").string(),
                              "-f",
                              "f32le",
                              "-ar",
                              std::to_string(toneRate),
                              "-ac",
                              "1",
                              "-i",
                              (inputs.directory / "tone.f32").string(),
                              "-c:v",
                              "libx265",
                              "-preset",
                              "ultrafast",
                              "-profile:v",
                              "main",
                              "-b:v",
                              std::to_string(bitRate),
                              "-x265-params",
                              x265Params,
                              "-pix_fmt",
                              "yuv420p",
                              "-color_range",
                              "pc",
                              "-colorspace",
                              "bt709",
                              "-color_primaries",
                              "bt709",
                              "-color_trc",
                              "bt709",
                              "-tag:v",
                              "hvc1",
                              "-c:a",
                              "aac",
                              "-b:a",
                              "128k",
                              "-ar",
                              "44100",
                              "-ac",
                              "2",
                              "-f",
                              "mov",
                              (inputs.directory / "ffmpeg.mov").string()});
        // A negative result means failure, as in `Inputs`; zero is refused too because the ratio
        // below divides by it.
        if (ffmpeg <= 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    // These are the figures of the last iteration, not a mean. That is enough while the benchmark
    // is registered with a single iteration; with more, the earlier ones would be dropped.
    state.counters["writer_cpu_s"] = writer;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["writer_over_ffmpeg"] = writer / ffmpeg;
}

}  // namespace

// One iteration already encodes the 10-second movie twice, once on each side. The benchmark's own
// time therefore spans both encodes, and the comparison is to be read from the counters.
BENCHMARK(BM_MovieWriterOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
