// A frame's look-up of an unchanged text layer in the overlay texture cache,
// against the least any keyed cache must do: hashing the layer (which takes
// the value copy of its fields). The hit adds the table look-up and the
// whole-key comparison. Target: the hit within 1.5x of the hash alone.
#include <benchmark/benchmark.h>

#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/gpu/Device.h"

namespace {

using namespace sorven;

std::shared_ptr<OverlayText> lowerThird() {
    OverlayText::Content content;
    content.text = "Lower third: Alice Example, Head of Research";
    content.fontName = "DejaVu Sans";
    content.fontSize = 42;
    content.textColor = 0xFFFFFF;
    content.position = Quad({-1, -1}, {0, -1}, {-1, -0.7}, {0, -0.7});
    content.isBold = true;
    content.controlFontValue = "DejaVu Sans";
    content.controlStyleValue = "Bold";
    return std::make_shared<OverlayText>(makeUuidBytes(), content);
}

struct Fixture {
    Fixture() {
        static EnvironmentConstants constants;
        Constants::configureOnce(constants);
    }
    std::shared_ptr<gpu::Device> device = gpu::Device::createSystemDefault();
    gpu::TextureLoader loader{device};
    GLTextureCache cache{device ? &loader : nullptr, HostClock::shared()};
    std::shared_ptr<OverlayText> layer = lowerThird();
    // Other layers of the scene, so the table is not trivially small.
    std::vector<std::shared_ptr<OverlayText>> others;
};

Fixture& fixture() {
    static auto* shared = [] {
        auto* f = new Fixture;
        for (int i = 0; i < 32; ++i) {
            auto content = f->layer->content();
            content.text = "Layer " + std::to_string(i);
            f->others.push_back(std::make_shared<OverlayText>(makeUuidBytes(), content));
            f->cache.cachedOrNewTexture(*f->others.back());
        }
        f->cache.cachedOrNewTexture(*f->layer);
        return f;
    }();
    return *shared;
}

void BM_HashLayerBaseline(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.layer->hashValue());
}
BENCHMARK(BM_HashLayerBaseline);

void BM_CacheHitUnchangedText(benchmark::State& state) {
    auto& f = fixture();
    if (!f.device) {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(f.cache.cachedOrNewTexture(*f.layer));
}
BENCHMARK(BM_CacheHitUnchangedText);

}  // namespace
