// Reading every frame of a 10 s 1080p30 HEVC movie as '420f' pictures with an
// AssetReader, against the ffmpeg command line decoding the same file to
// NV12 and throwing it away (`ffmpeg -i movie -pix_fmt nv12 -f null -`).
//
// The movie (video only, so both sides decode the same stream) is made once
// per run with ffmpeg in a temporary folder; SORVEN_BENCH_MOVIE names another
// file to read instead.
//
// Both decode on several threads, so the measure is CPU time summed over all
// threads: this process's for the reader (getrusage), the child's for ffmpeg
// (wait4). BM_ReaderOverFfmpeg runs the two alternately and reports
//   reader_cpu_s, ffmpeg_cpu_s   median CPU seconds per pass over the movie
//   reader_over_ffmpeg           median of the paired CPU-time ratios
//                                (target: at most 1.1)
//   reader_over_ffmpeg_wall      the same on the wall clock
//   frames                       pictures the reader gave per pass
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/MediaTime.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/assets/AssetReader.h"

extern char** environ;

namespace {

using namespace sorven;
using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double cpuSeconds(const rusage& usage) { return seconds(usage.ru_utime) + seconds(usage.ru_stime); }

// Runs a program to its end; its CPU time, or a negative number on failure.
double runChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return cpuSeconds(usage);
}

class Movie {
public:
    Movie() {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        if (const char* given = std::getenv("SORVEN_BENCH_MOVIE")) {
            path_ = given;
            return;
        }
        char folder[] = "/tmp/sorven-asset-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        path_ = folder_ / "hevc-1080p30-10s.mp4";
        const double made = runChild({"ffmpeg",    "-nostdin",     "-hide_banner",
                                      "-loglevel", "error",        "-f",
                                      "lavfi",     "-i",           "testsrc2=s=1920x1080:r=30:d=10",
                                      "-c:v",      "libx265",      "-preset",
                                      "ultrafast", "-x265-params", "log-level=error:keyint=30",
                                      "-pix_fmt",  "yuv420p",      "-tag:v",
                                      "hvc1",      "-an",          path_.string()});
        if (made < 0) path_.clear();
    }
    ~Movie() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

const Movie& movie() {
    static const Movie made;
    return made;
}

struct Pass {
    double cpu = -1;
    double wall = 0;
    std::size_t frames = 0;
};

Pass readWithAssetReader(const std::filesystem::path& file) {
    Pass pass;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto started = Clock::now();
    {
        auto reader = AssetReader::make(file, pixelFormatCode(PixelFormat::nv12FullRange), MediaTime::zero(),
                                        MediaTime::positiveInfinityTime(), true, false);
        if (!reader.ok()) return pass;
        while (auto sample = (*reader)->copyNextVideoSampleBuffer()) {
            benchmark::DoNotOptimize(sample->imageBuffer()->baseAddress(0));
            ++pass.frames;
        }
    }
    pass.wall = std::chrono::duration<double>(Clock::now() - started).count();
    getrusage(RUSAGE_SELF, &after);
    pass.cpu = cpuSeconds(after) - cpuSeconds(before);
    return pass;
}

Pass decodeWithFfmpeg(const std::filesystem::path& file) {
    Pass pass;
    const auto started = Clock::now();
    pass.cpu = runChild({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-pix_fmt",
                         "nv12", "-f", "null", "-"});
    pass.wall = std::chrono::duration<double>(Clock::now() - started).count();
    return pass;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ReaderOverFfmpeg(benchmark::State& state) {
    const auto& file = movie().path();
    if (file.empty()) return state.SkipWithError("could not make the movie with ffmpeg");
    std::vector<double> readerCpu, ffmpegCpu, ratios, wallRatios;
    std::size_t frames = 0;
    for (auto _ : state) {
        // The order alternates so that neither always runs first.
        Pass reader, ffmpeg;
        if (state.iterations() % 2 == 0) {
            reader = readWithAssetReader(file);
            ffmpeg = decodeWithFfmpeg(file);
        } else {
            ffmpeg = decodeWithFfmpeg(file);
            reader = readWithAssetReader(file);
        }
        if (reader.cpu <= 0 || ffmpeg.cpu <= 0) return state.SkipWithError("a pass over the movie failed");
        readerCpu.push_back(reader.cpu);
        ffmpegCpu.push_back(ffmpeg.cpu);
        ratios.push_back(reader.cpu / ffmpeg.cpu);
        wallRatios.push_back(reader.wall / ffmpeg.wall);
        frames = reader.frames;
    }
    state.counters["reader_cpu_s"] = median(readerCpu);
    state.counters["ffmpeg_cpu_s"] = median(ffmpegCpu);
    state.counters["reader_over_ffmpeg"] = median(ratios);
    state.counters["reader_over_ffmpeg_wall"] = median(wallRatios);
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_ReaderOverFfmpeg)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);
