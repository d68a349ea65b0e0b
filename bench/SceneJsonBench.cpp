// Reading and writing a project's scenes: 50 scenes of 10 layers each, as
// text. The baseline is nlohmann-json alone parsing and printing the same
// text; the scene path adds the bounded parse, building the model and
// writing it back. Target: the scene path within 3x of the baseline.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "kit/core/EnvironmentConstants.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/Scene.h"

namespace {

using namespace sorven;
using nlohmann::json;

// The kind follows i % 5, so ten consecutive indexes give two layers of each kind. The index also
// goes into names and ids, which keeps most layers' strings distinct: 12 gives window 1012, 13
// gives camera "usb-13". The default case is a video layer left as constructed.
std::shared_ptr<Overlay> layer(int i) {
    switch (i % 5) {
        case 0: {
            auto image = std::make_shared<OverlayImage>();
            image->update([&](OverlayImage::Content& c) {
                c.imageName = "picture-" + std::to_string(i) + ".png";
                c.opacity = 0.8;
                c.position = Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5});
                // Only multiples of 5 get here, so the parity alternates: 0 is masked, 5 is not,
                // 10 is again. Each scene therefore holds one masked and one unmasked image.
                c.isMasked = i % 2 == 0;
                c.controlRatioValue = 100;
            });
            return image;
        }
        case 1: {
            auto text = std::make_shared<OverlayText>();
            text->update([&](OverlayText::Content& c) {
                c.text = "Lower third " + std::to_string(i);
                c.fontName = "DejaVuSans";
                c.fontSize = 42;
                c.textColor = 0xFFFFFF;
                c.position = Quad({-1, -1}, {0, -1}, {-1, -0.7}, {0, -0.7});
                c.isBold = true;
            });
            return text;
        }
        case 2:
            return std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::window(
                static_cast<std::uint32_t>(1000 + i), "Slides", "Presenter", Rect::make(0, 0, 1280, 720)));
        case 3: return std::make_shared<OverlayCamera>(Camera::avCamera(std::string("usb-") + std::to_string(i)));
        default: return std::make_shared<OverlayVideo>();
    }
}

std::string projectText() {
    json scenes = json::array();
    const auto phone = NetworkDevice::make("PHONE-1", "Alice's phone",
                                           DeviceInformation::make(80u, DeviceInformation::BatteryState::charging,
                                                                   std::string("nominal"), nullptr, std::nullopt));
    for (int s = 0; s < 50; ++s) {
        auto scene = Scene::make("Scene " + std::to_string(s));
        // The modulo keeps the index within 0 to 14, so scene 15 has the theme of scene 0 again.
        scene->setTheme(Theme::allCases()[static_cast<std::size_t>(s) % 15]);
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::networkCamera(phone))));
        Scene::OverlayList overlays;
        // The index runs on across scenes, from 0 to 499; scene 3 takes 30 to 39.
        for (int i = 0; i < 10; ++i) overlays.push_back(layer(s * 10 + i));
        scene->setOverlays(std::move(overlays));
        scenes.push_back(scene->toJson());
    }
    // The indent of 2 matches the dumps in both timed loops, so whitespace weighs the same on
    // input and output.
    return json{{"version", 1}, {"currentSceneIndex", 0}, {"clips", json::array()}, {"scenes", scenes}}.dump(2);
}

// Built on the first call and kept, so both benchmarks read the same text. They call this before
// their loops, which leaves the building untimed. The constants are configured before the first
// scene is made.
const std::string& text() {
    static const std::string project = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        return projectText();
    }();
    return project;
}

void BM_NlohmannParseAndDump(benchmark::State& state) {
    const auto& project = text();
    for (auto _ : state) {
        const auto document = json::parse(project);
        benchmark::DoNotOptimize(document.dump(2));
    }
    // Counts the input size once per iteration, although each iteration both reads and writes the
    // text; the rate is for the round trip.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(project.size()));
}

void BM_ScenesDecodeAndEncode(benchmark::State& state) {
    const auto& project = text();
    for (auto _ : state) {
        // As a project is loaded: the document is dropped once the model
        // holds the scenes; saving later builds a document of its own.
        std::vector<std::shared_ptr<Scene>> scenes;
        // Declared outside the block below because it must outlive the parsed document.
        json written = json::object();
        {
            const auto document = parseBoundedJson(project);
            const auto& array = document.at("scenes");
            // The paths mirror the nesting of the document: root, then "scenes", then the index of
            // the scene being read.
            const JsonCodingPath root;
            const JsonCodingPath scenesPath(root, "scenes");
            for (std::size_t i = 0; i < array.size(); ++i)
                scenes.push_back(Scene::fromJson(array[i], JsonCodingPath(scenesPath, i)));
            // Carries over version, currentSceneIndex and clips as they were read; the scenes are
            // left out because they are written again from the model.
            for (auto& [key, value] : document.items())
                if (key != "scenes") written[key] = value;
        }
        json& out = written["scenes"];
        // The look-up above inserts a null for the missing key. Making it an array first means
        // that even an empty scene list prints as [] and not null.
        out = json::array();
        for (const auto& scene : scenes) out.push_back(scene->toJson());
        benchmark::DoNotOptimize(written.dump(2));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(project.size()));
}

BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScenesDecodeAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace
