// Each theme's filter chain drawn over a 1080p frame on the shared GPU,
// against one plain full-frame textured draw timed in the same iteration.
// The counter "plainDrawsPerFilter" is the chain's time over the plain
// draw's time, per filter of the chain (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/TexturedQuad.h"
#include "kit/compositing/ThemeFilters.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/SharedGpu.h"

namespace {

using namespace sorven;
using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;

// The target is what each pass draws into; the picture is only sampled, by the plain draw.
struct Frame {
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<gpu::Texture> picture;
};

// Returns nullopt without a device or when either texture cannot be made, so a Frame that comes
// back has both.
std::optional<Frame> makeFrame() {
    auto device = SharedGpu::device();
    if (!device) return std::nullopt;
    Frame frame;
    frame.target = device->makeTexture({gpu::TextureFormat::bgra8Unorm, width, height,
                                        gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, "Frame"});
    frame.picture =
        device->makeTexture({gpu::TextureFormat::rgba8Unorm, width, height, gpu::TextureUsage::shaderRead, "Picture"});
    if (!frame.target || !frame.picture) return std::nullopt;
    return frame;
}

// One pass over the frame (its contents kept) with `draws`, waited for.
double timedPass(const Frame& frame, const std::vector<Renderable*>& draws) {
    // The clock starts before the command buffer exists, so encoding, submission and the GPU's
    // work all count.
    const auto start = Clock::now();
    auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
    // Load and store carry the target's pixels from pass to pass, so each pass draws over what the
    // one before it left.
    const auto pass = gpu::makeRenderPassDescriptor({frame.target}, {gpu::StoreAction::store}, {gpu::LoadAction::load});
    gpu::encodeRenderPass(*buffer, &pass, [&](gpu::RenderCommandEncoder& encoder) {
        const auto vertices = gpu::textureVertices(Rect::make(0, 0, width, height));
        gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(vertices), gpu::vertexIndexFrameRectangle);
        gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix({width, height})}, gpu::vertexIndexUniforms);
        // Starts empty for each pass, since a new encoder has no pipeline state set yet, and is
        // then handed from draw to draw.
        std::optional<PipelineStateLibrary::RenderPipelineStateType> current;
        for (auto* draw : draws) draw->render(encoder, current, PipelineStateLibrary::shared());
    });
    buffer->commit();
    // Without this wait the time would cover little more than encoding and submission.
    buffer->waitUntilCompleted();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The benchmark argument is an index into the list of themes. Plain draw and chain go through the
// same timedPass on the same target, so the pass set-up and the wait weigh on both.
void BM_ThemeChain(benchmark::State& state) {
    const Theme theme = Theme::allCases().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(std::string(theme.rawValue()));
    auto frame = makeFrame();
    if (!frame) return state.SkipWithError("no GL device");
    if (!filtersSupported()) return state.SkipWithError("the device cannot read the colour attachment");
    const auto& chain = filters(theme);
    // Borrowed pointers: the filters stay owned by the chain, which has to outlive this list.
    std::vector<Renderable*> draws;
    for (const auto& filter : chain) draws.push_back(filter.get());
    TexturedQuad plain(Rect::make(0, 0, width, height), frame->picture);
    // Warm up: states built, textures loaded.
    timedPass(*frame, {&plain});
    // This pass and the one above discard their times, so first-use costs stay out of the totals.
    timedPass(*frame, draws);
    double plainTotal = 0, chainTotal = 0;
    for (auto _ : state) {
        plainTotal += timedPass(*frame, {&plain});
        const double chainTime = timedPass(*frame, draws);
        chainTotal += chainTime;
        // Only the chain's time is reported, so the minimum running time is also filled by the
        // chain alone; the plain draw shows up just in the counters.
        state.SetIterationTime(chainTime);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["filters"] = static_cast<double>(chain.size());
    // Totals are in seconds, so this is a mean in milliseconds: 0.2 s over 100 iterations gives 2.
    state.counters["plainDrawMs"] = plainTotal / iterations * 1e3;
    state.counters["chainMs"] = chainTotal / iterations * 1e3;
    // An empty chain would divide by zero, so it gets no such counter. With totals of 0.9 s and
    // 0.2 s and 3 filters the result is 0.9 / 0.2 / 3 = 1.5.
    if (!chain.empty())
        state.counters["plainDrawsPerFilter"] = chainTotal / plainTotal / static_cast<double>(chain.size());
}

// Initialised at namespace scope, so the constants are configured before any benchmark runs.
const bool configured = [] {
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    return true;
}();

// Both ends of the range are included, giving 15 runs, one per theme index. Manual time is what
// makes the library use the value passed to SetIterationTime.
BENCHMARK(BM_ThemeChain)->DenseRange(0, 14)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
