/*
 * Drives the driver through one client's whole session and checks that it loops audio back. A sine
 * is played through 16 I/O cycles, and the recording must equal it delayed by exactly one cycle.
 * The step results and the verdict are then added to a property dump, so one JSON object carries
 * both.
 */
#include "plugins/audio/host/SelfTest.h"

#include <unistd.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "plugins/audio/host/AudioCycle.h"
#include "plugins/audio/host/PropertyDump.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"

namespace sorven::audio {

nlohmann::json runSelfTest(LoadedAudioDriver& driver) {
    using plugin::fourCC;
    constexpr std::uint32_t kFrames = 512;
    constexpr std::uint32_t kCycles = 16;
    nlohmann::json steps;
    bool passed = true;
    // A failing step is recorded but does not end the run, and `passed` never returns to true once
    // cleared.
    const auto step = [&](const char* name, std::int32_t result) {
        steps[name] = result;
        if (result != 0) passed = false;
    };

    step("initialize", driver.initialize());
    const auto& table = driver.table();
    auto bundle = plugin::RefPtr::adopt(plugin::makeText("co.sorven.audio-host"));
    // Holds a bare pointer into `bundle`, which must outlive it; the same struct is used again to
    // remove the client.
    const SorvenAudioClientInfo client{AudioCycle::kClientID, ::getpid(), true,
                                       reinterpret_cast<const SorvenText*>(bundle.get())};
    step("addDeviceClient", table.AddDeviceClient(driver.ref(), AudioCycle::kDeviceID, &client));
    step("startIO", table.StartIO(driver.ref(), AudioCycle::kDeviceID, AudioCycle::kClientID));

    const auto format = driver.bytes(AudioCycle::kOutputStreamID, fourCC("sfmt"));
    std::uint32_t channels = 1;
    if (format && format->size() == sizeof(AudioStreamBasicDescription))
        channels = reinterpret_cast<const AudioStreamBasicDescription*>(format->data())->channelsPerFrame;

    const std::size_t samplesPerCycle = std::size_t{kFrames} * channels;
    std::vector<float> played(samplesPerCycle * kCycles), recorded(played.size());
    // The phase runs on across cycles. 512 frames hold about 5.1 periods of 440 Hz, so
    // neighbouring cycles differ and a wrong delay shows up.
    for (std::size_t frame = 0; frame < std::size_t{kFrames} * kCycles; ++frame)
        for (std::uint32_t c = 0; c < channels; ++c)
            played[frame * channels + c] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * frame / 44100.0));

    AudioCycle cycle(driver, channels, kFrames);
    for (std::uint32_t i = 0; i < kCycles; ++i)
        cycle.run(played.data() + i * samplesPerCycle, recorded.data() + i * samplesPerCycle, kFrames);
    step("cycles", cycle.lastError());

    // Each cycle reads what the one before wrote; the first reads silence.
    bool loopback = true;
    for (std::size_t i = 0; i < samplesPerCycle; ++i) loopback = loopback && recorded[i] == 0.0f;
    // The match is exact, so a gain other than 1 fails it. In mono, recorded[512] is compared with
    // played[0].
    for (std::size_t i = samplesPerCycle; i < recorded.size(); ++i)
        loopback = loopback && recorded[i] == played[i - samplesPerCycle];
    // The comparison has no result code, so it bypasses `step`.
    if (!loopback) passed = false;

    step("stopIO", table.StopIO(driver.ref(), AudioCycle::kDeviceID, AudioCycle::kClientID));
    step("removeDeviceClient", table.RemoveDeviceClient(driver.ref(), AudioCycle::kDeviceID, &client));

    // Taken after the client is removed, so the values describe the driver once I/O has ended.
    auto report = propertyDump(driver);
    report["selftest"] = {{"steps", steps}, {"cycles", cycle.cycles()}, {"loopback", loopback}, {"passed", passed}};
    return report;
}

}  // namespace sorven::audio
