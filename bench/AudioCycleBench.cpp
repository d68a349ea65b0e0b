// The audio driver's transfers against the plainest loop-back there is:
// one write mix and one read input of 512 frames through the driver's C
// table (controls looked up, volume applied, ring positions computed) next
// to copying the same 512 samples into a plain array and out again. The
// argument is both volumes in percent: at 100 no sample is scaled.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "plugins/audio/Driver.h"

namespace {

using namespace sorven;
using namespace sorven::audio;

constexpr std::uint32_t kFrames = 512;

void BM_DriverWriteMixAndReadInput(benchmark::State& state) {
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    Driver driver(HostTime::system(), {});
    const auto& table = driverInterface();
    const auto ref = driver.ref();
    if (table.Initialize(ref, nullptr) != 0 || table.StartIO(ref, 3, 1) != 0) {
        state.SkipWithError("the driver did not start");
        return;
    }
    const float volume = static_cast<float>(state.range(0)) / 100.0f;
    const SorvenPropertyAddress scalar{SORVEN_FOURCC('l', 'c', 's', 'v'), SORVEN_AUDIO_SCOPE_GLOBAL, 0};
    for (std::uint32_t control : {5u, 9u}) table.SetPropertyData(ref, control, 0, &scalar, 0, nullptr, 4, &volume);
    std::vector<float> played(kFrames, 0.25f), recorded(kFrames);
    SorvenAudioIOCycleInfo cycle{};
    double writer = 0;
    for (auto _ : state) {
        cycle.outputTime.sampleTime = writer;
        cycle.inputTime.sampleTime = writer - kFrames;
        table.DoIOOperation(ref, 3, 8, 1, SORVEN_AUDIO_IO_WRITE_MIX, kFrames, &cycle, played.data(), nullptr);
        table.DoIOOperation(ref, 3, 4, 1, SORVEN_AUDIO_IO_READ_INPUT, kFrames, &cycle, recorded.data(), nullptr);
        benchmark::DoNotOptimize(recorded.data());
        benchmark::ClobberMemory();
        writer += kFrames;
    }
    table.StopIO(ref, 3, 1);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DriverWriteMixAndReadInput)->Arg(100)->Arg(50);

void BM_PlainArrayInAndOut(benchmark::State& state) {
    static std::array<float, 16384> ring{};
    std::vector<float> played(kFrames, 0.25f), recorded(kFrames);
    std::size_t position = 0;
    for (auto _ : state) {
        std::copy(played.begin(), played.end(), ring.begin() + position);
        benchmark::ClobberMemory();
        std::copy(ring.begin() + position, ring.begin() + position + kFrames, recorded.begin());
        benchmark::DoNotOptimize(recorded.data());
        benchmark::ClobberMemory();
        position = (position + kFrames) % ring.size();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainArrayInAndOut);

}  // namespace
