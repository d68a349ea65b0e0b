// Decoding a 300-frame 1080p HEVC stream and encoding every picture again,
// as the video router does with a phone's video on its way to the virtual
// camera: HEVCDecoder into HEVCEncoder at the router's settings (1920x1080,
// 5 Mbit/s, a key frame every 30 frames, 30 frames per second). Baseline in
// the same run: the ffmpeg command line transcoding the same stream with
// the same x265 settings (ultrafast, zerolatency, Main profile, keyint =
// min-keyint = 30, no B-frames, closed GOPs, no info SEI, one frame thread).
//
// Both are measured in CPU time (user + system, all threads): this process
// for the pipeline, the child for ffmpeg. BM_TranscodeOverFfmpeg reports
// pipeline_cpu_s, ffmpeg_cpu_s and their ratio pipeline_over_ffmpeg
// (target: at most 1.1). The source stream is made once with ffmpeg from
// its testsrc2 pattern, marked full range as the system's own streams are.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/MainLoop.h"

extern char** environ;

namespace {

using namespace sorven;
using namespace sorven::bench;
using namespace std::chrono_literals;

constexpr int frames = 300;
const char* x265Params = "keyint=30:min-keyint=30:bframes=0:open-gop=0:info=0:frame-threads=1:log-level=error";

// A private directory for the streams, removed when the program ends.
const std::filesystem::path& directory() {
    struct Directory {
        std::filesystem::path path;
        Directory() {
            char pattern[] = "/tmp/sorven-codecbench-XXXXXX";
            if (mkdtemp(pattern)) path = pattern;
        }
        ~Directory() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    return directory.path;
}

// The source stream, made on first use; empty when ffmpeg failed.
const std::vector<ByteBuffer>& sourceAccessUnits() {
    static const std::vector<ByteBuffer> units = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        if (directory().empty()) return std::vector<ByteBuffer>{};
        const auto file = directory() / "source.hevc";
        const std::string params = std::string(x265Params) + ":range=full";
        if (runMeasured({"ffmpeg",
                         "-nostdin",
                         "-loglevel",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=1920x1080:rate=30",
                         "-frames:v",
                         std::to_string(frames),
                         "-pix_fmt",
                         "yuv420p",
                         "-c:v",
                         "libx265",
                         "-preset",
                         "ultrafast",
                         "-b:v",
                         "8M",
                         "-x265-params",
                         params,
                         file.string()}) < 0)
            return std::vector<ByteBuffer>{};
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One access unit per picture, every unit behind a four-byte start
        // code as the phones send them (x265 writes some with three): a new
        // one begins at a parameter set or a slice that follows a slice.
        std::vector<ByteBuffer> out;
        std::vector<std::uint8_t> current;
        bool hasSlice = false;
        for (const auto unit : annexBNalUnits(bytes)) {
            const int type = (unit[0] >> 1) & 0x3F;
            const bool slice = type < 32;
            if (hasSlice && (slice || type == 32)) {
                out.push_back(ByteBuffer(std::move(current)));
                current.clear();
                hasSlice = false;
            }
            appendAnnexB(current, unit);
            hasSlice = hasSlice || slice;
        }
        if (!current.empty()) out.push_back(ByteBuffer(std::move(current)));
        return out;
    }();
    return units;
}

// Decodes and re-encodes the whole stream; returns the blocks the encoder gave.
// Units go in as pictures come out, a few ahead, as from a phone at its own
// pace: the decoder's pool holds a bounded number of pictures, and a whole
// stream fed at once would only measure pictures dropped for want of one.
int transcode(const std::vector<ByteBuffer>& units) {
    constexpr std::size_t ahead = 4;
    HEVCEncoder encoder({1920, 1080}, 5'000'000, 30, 30);
    std::atomic<int> blocks{0};
    auto encoded = encoder.elementaryStream().sink([&](const ByteBuffer&) { ++blocks; });
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
    std::size_t fed = 0;  // main queue only
    auto decoded = decoder.pixelBuffer().sink([&](const PixelBuffer& picture) {
        encoder.encode(picture);
        if (fed < units.size()) decoder.decode(units[fed++]);
    });
    MainLoop::shared().post([&] {
        while (fed < std::min(ahead, units.size())) decoder.decode(units[fed++]);
    });
    // Ends early once no block has come for a while: a lost picture would
    // otherwise keep the run waiting for ever.
    int seen = -1;
    while (blocks.load() < static_cast<int>(units.size()) && blocks.load() != seen) {
        seen = blocks.load();
        MainLoop::shared().runUntil([&] { return blocks.load() >= static_cast<int>(units.size()); }, 30s);
    }
    return blocks.load();
}

void BM_TranscodeOverFfmpeg(benchmark::State& state) {
    const auto& units = sourceAccessUnits();
    if (units.size() != frames) {
        state.SkipWithError("could not make the source stream with ffmpeg");
        return;
    }
    double pipeline = 0, ffmpeg = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        const int blocks = transcode(units);
        pipeline = cpuSeconds(RUSAGE_SELF) - before;
        if (blocks != frames) {
            state.SkipWithError("the pipeline lost frames");
            return;
        }
        ffmpeg = runMeasured({"ffmpeg",
                              "-nostdin",
                              "-loglevel",
                              "error",
                              "-y",
                              "-i",
                              (directory() / "source.hevc").string(),
                              "-c:v",
                              "libx265",
                              "-preset",
                              "ultrafast",
                              "-tune",
                              "zerolatency",
                              "-profile:v",
                              "main",
                              "-b:v",
                              "5M",
                              "-x265-params",
                              x265Params,
                              "-f",
                              "hevc",
                              (directory() / "ffmpeg.hevc").string()});
        if (ffmpeg <= 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["pipeline_cpu_s"] = pipeline;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["pipeline_over_ffmpeg"] = pipeline / ffmpeg;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_TranscodeOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
