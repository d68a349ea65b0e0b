// Exporting a 60 s 1080p30 clip of a scene with only a base layer (no
// overlays, no watermark, no analysis): the recording (HEVC, x265
// ultrafast, AAC mono 48 kHz, as the recorders write it) is decoded,
// every picture composed on the GPU and read back, and H.264 (libx264
// ultrafast, Main, 8 Mbit/s, keyint = min-keyint = 30) with AAC stereo
// 44.1 kHz written. Baseline in the same run: the ffmpeg command line doing
// the same HEVC to H.264/AAC transcode with the same x264 settings (and the
// same scaling to 1920x1080 and resampling), without composing.
//
// Measured in wall time, as the user waits for it: BM_ClipExportOverFfmpeg
// reports export_wall_s, ffmpeg_wall_s and export_over_ffmpeg (target: at
// most 1.2; composing is extra work). Beside it the CPU time (user + system)
// each side spent: export_cpu_s is this process's over the export (the
// software renderer's threads included, nothing else runs meanwhile),
// ffmpeg_cpu_s that of the ffmpeg process, and export_cpu_over_ffmpeg their
// ratio, which a busy machine disturbs less than wall time. Such a scene's pictures, which fill
// the frame, need no composing and skip the GPU;
// BM_ClipExportComposedOverFfmpeg puts a watermark (clear but for one
// corner) over the same scene, so that every picture is composed on the GPU
// and read back, and reports the same counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "bench/ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/export/ClipExporter.h"

namespace {

using namespace sorven;

constexpr int clipSeconds = 60;

double wallSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct ClipExportInputs {
    std::filesystem::path directory;
    std::shared_ptr<Timeline> timeline;
    std::filesystem::path watermark;
    ClipPtr clip;

    ClipExportInputs() {
        char pattern[] = "/tmp/sorven-clip-export-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        directory = pattern;
        auto context = ProjectContext::standalone();
        context->newProjectURL = [this] { return directory / "Bench.sorven"; };
        timeline = Timeline::make(context);
        auto scene = Scene::make("Camera");
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
        timeline->setScenes({scene});
        if (ProjectFileWriter::save(*timeline)) return;
        const auto recording = timeline->mediaPathURL() / "c1.mp4";
        std::filesystem::create_directories(recording.parent_path());
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -t " +
            std::to_string(clipSeconds) +
            " -c:v libx265 -preset ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error -tag:v hvc1 "
            "-c:a aac -ac 1 -f mov '" +
            recording.string() + "'";
        if (std::system(command.c_str()) != 0) return;
        watermark = directory / "corner.png";
        const std::string mark =
            "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=red:s=16x9,format=rgba,"
            "geq=r=255:g=0:b=0:a='255*eq(X,15)*eq(Y,8)'\" -frames:v 1 '" +
            watermark.string() + "'";
        if (std::system(mark.c_str()) != 0) return;
        auto container = std::make_shared<ClipContainer>(scene->id(), "c1.mp4");
        clip = std::make_shared<Clip>(scene->id(), false, "Clip", MediaTime::zero(), MediaTime::make(clipSeconds, 1),
                                      "c1.mp4", std::vector<ClipContainerPtr>{container});
        timeline->setClips({clip});
    }
    ~ClipExportInputs() {
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
    bool ok() const { return clip != nullptr; }
};

bool exportClip(const ClipExportInputs& inputs, const std::filesystem::path& destination, bool composed) {
    ClipExporter::Environment environment;
    environment.pipeline.watermarkOn = [composed] { return composed; };
    environment.pipeline.watermarkFile = [&inputs] { return std::optional(inputs.watermark); };
    // Signing is no part of what is measured.
    const ExportServices exporting([](const std::filesystem::path&) {}, ExportServices::standard().makeVisionManager);
    auto exporter = ClipExporter::make(*inputs.timeline, *inputs.clip, destination, CompositorServices::standard(),
                                       exporting, environment);
    std::promise<ExportResult> done;
    exporter->exportMovie(nullptr, [&done](ExportResult result) { done.set_value(std::move(result)); });
    return std::holds_alternative<std::filesystem::path>(done.get_future().get());
}

void exportOverFfmpeg(benchmark::State& state, bool composed) {
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    static const ClipExportInputs inputs;
    if (!inputs.ok()) {
        state.SkipWithError("could not make the project and its recording with ffmpeg");
        return;
    }
    const auto exported = inputs.directory / "export.mp4";
    const auto transcoded = inputs.directory / "ffmpeg.mp4";
    const auto recording = inputs.timeline->mediaPathURL() / "c1.mp4";
    double exportWall = 0, ffmpegWall = 0, exportCpu = 0, ffmpegCpu = 0;
    for (auto _ : state) {
        std::filesystem::remove(exported);
        auto start = std::chrono::steady_clock::now();
        const double cpuBefore = bench::cpuSeconds();
        if (!exportClip(inputs, exported, composed)) {
            state.SkipWithError("the export failed");
            return;
        }
        exportCpu = bench::cpuSeconds() - cpuBefore;
        exportWall = wallSeconds(start);

        start = std::chrono::steady_clock::now();
        const double cpu = bench::runMeasured({"ffmpeg",
                                               "-nostdin",
                                               "-loglevel",
                                               "error",
                                               "-y",
                                               "-i",
                                               recording.string(),
                                               "-vf",
                                               "scale=1920:1080:out_range=pc",
                                               "-pix_fmt",
                                               "yuv420p",
                                               "-c:v",
                                               "libx264",
                                               "-preset",
                                               "ultrafast",
                                               "-profile:v",
                                               "main",
                                               "-b:v",
                                               "8000000",
                                               "-g",
                                               "30",
                                               "-x264-params",
                                               "keyint=30:min-keyint=30",
                                               "-c:a",
                                               "aac",
                                               "-b:a",
                                               "128000",
                                               "-ac",
                                               "2",
                                               "-ar",
                                               "44100",
                                               "-f",
                                               "mp4",
                                               transcoded.string()});
        ffmpegWall = wallSeconds(start);
        if (cpu < 0) {
            state.SkipWithError("the ffmpeg command line failed");
            return;
        }
        ffmpegCpu = cpu;
    }
    state.counters["export_wall_s"] = exportWall;
    state.counters["ffmpeg_wall_s"] = ffmpegWall;
    state.counters["export_over_ffmpeg"] = exportWall / ffmpegWall;
    state.counters["export_cpu_s"] = exportCpu;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
    state.counters["export_cpu_over_ffmpeg"] = ffmpegCpu > 0 ? exportCpu / ffmpegCpu : 0;
}

void BM_ClipExportOverFfmpeg(benchmark::State& state) { exportOverFfmpeg(state, false); }
void BM_ClipExportComposedOverFfmpeg(benchmark::State& state) { exportOverFfmpeg(state, true); }

BENCHMARK(BM_ClipExportOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ClipExportComposedOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
