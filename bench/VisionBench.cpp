// One 1280x720 camera picture through the capture path on one core: the
// conversion of a packed 4:2:2 frame into a pooled '420f' picture alone (the
// baseline), and the same followed by the vision analysis: the person mask
// (every picture), face rectangles (at most four pictures a second) and
// both, the worst frame. Target: the analysis fits a 33 ms frame.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/capture/CameraFrameConverter.h"
#include "kit/live/capture/FakeCameraStream.h"
#include "kit/media/PixelBufferPool.h"

namespace {

using namespace sorven;

constexpr int width = 1280, height = 720;

// The face photo opencv-doc ships, scaled to 720p, as a camera's YUYV frame
// (a moving pattern without it; the analysis then finds nothing).
const std::vector<std::uint8_t>& frameBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR), rgb;
        if (bgr.empty()) bgr = cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 90, 160));
        cv::resize(bgr, bgr, {width, height}, 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        return FakeCameraStream::yuyvFromRGB(rgb.data, rgb.step[0], width, height);
    }();
    return bytes;
}

CameraFrame frame() {
    CameraFrame f;
    f.format = CameraPixelFormat::yuyv;
    f.width = width;
    f.height = height;
    f.bytesPerRow = width * 2;
    f.data = frameBytes();
    f.color = {ColorRange::video, ColorMatrix::bt709};
    return f;
}

enum Analysis { none = 0, mask = 1, faces = 2 };

void run(benchmark::State& state, int analysis) {
    static const bool configured = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        return true;
    }();
    (void)configured;
    cv::setNumThreads(1);
    CameraFrameConverter converter;
    OpenCvVisionAnalyzer analyzer;
    if (analysis != none && (!analyzer.hasFaceRequest() || !analyzer.hasPersonSegmentationRequest())) {
        state.SkipWithError("vision models missing (scripts/fetch-models)");
        return;
    }
    auto pool = PixelBufferPool::shared({width, height}, pixelFormatCode(PixelFormat::nv12FullRange));
    const auto f = frame();
    std::size_t found = 0;
    for (auto _ : state) {
        auto picture = pool->createPixelBuffer();
        if (!picture || !converter.convert(f, *picture)) {
            state.SkipWithError("conversion failed");
            return;
        }
        if (analysis & faces) found += analyzer.detectFaces(*picture).results.value_or(FaceObservations{}).size();
        if (analysis & mask) benchmark::DoNotOptimize(analyzer.segmentPerson(*picture).results);
        benchmark::DoNotOptimize(picture);
    }
    state.counters["faces"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

void ConversionAlone(benchmark::State& state) { run(state, none); }
void ConversionAndMask(benchmark::State& state) { run(state, mask); }
void ConversionAndFaces(benchmark::State& state) { run(state, faces); }
void ConversionFacesAndMask(benchmark::State& state) { run(state, faces | mask); }

BENCHMARK(ConversionAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConversionAndMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConversionAndFaces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConversionFacesAndMask)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
