// sorven-audio-host: plays the audio server for the virtual microphone.
//
//   sorven-audio-host [--plugin PATH] [--selftest] [--help]
//
// Loads the audio driver plug-in (default: libsorven-audio.so where this
// build or installation puts it), initialises it with one client, and
// publishes its device to PipeWire as a sink programs play into and a
// source programs record from, until SIGINT or SIGTERM; when PipeWire goes
// away (or is not there yet) it waits for it and publishes both again
// (PipeWireHostLoop.h). Prints one JSON object per line on standard output:
// "ready" with both node names (again for each new connection), "state" for
// each node's state and id, "control" for each mute or volume change the
// driver reports, "error" for what went wrong, and "waiting", "connected"
// and "lost" for the connection to PipeWire.
//
// --selftest drives the plug-in without PipeWire and prints its report and
// property dump as one JSON object; the exit status says whether it passed.
#include <pipewire/pipewire.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "plugins/audio/host/AudioCycle.h"
#include "plugins/audio/host/LoadedAudioDriver.h"
#include "plugins/audio/host/PipeWireDevice.h"
#include "plugins/audio/host/SelfTest.h"
#include "plugins/common/Ref.h"
#include "plugins/common/host/HostStartup.h"
#include "plugins/common/host/PipeWireHostLoop.h"

using namespace sorven;
using namespace sorven::audio;
using pluginhost::emitEvent;

namespace {

constexpr const char* helpText =
    "Publishes the virtual microphone's device to PipeWire as a sink programs\n"
    "play into and a source programs record from, until SIGINT or SIGTERM.\n"
    "Without PipeWire (gone, or not there yet) it waits for it and publishes both\n"
    "again. Prints one JSON event a line on standard output.\n"
    "\n"
    "  --plugin PATH  the audio driver plug-in to load (default: libsorven-audio.so\n"
    "                 of this build or installation)\n"
    "  --selftest     drive the plug-in without PipeWire, print its report and\n"
    "                 property dump as one JSON object; the exit status says\n"
    "                 whether it passed\n"
    "  --help         print this and exit\n";

// One connection's round: the nodes go (their I/O stopped) before it
// returns, and the driver's client stays for the next round.
int serveDevice(LoadedAudioDriver& driver, pw_main_loop& loop, pw_core& core) {
    auto device = std::make_unique<PipeWireDevice>(driver, &core, &emitEvent);
    driver.onPropertiesChanged([&device](std::uint32_t objectID, std::span<const SorvenPropertyAddress> addresses) {
        if (device) device->propertiesChanged(objectID, addresses);
    });
    int status = 0;
    std::string error;
    if (!device->connect(error)) {
        emitEvent({{"event", "error"}, {"what", error}});
        status = 1;
    } else {
        emitEvent({{"event", "ready"}, {"sink", device->sinkName()}, {"source", device->sourceName()}});
        pw_main_loop_run(&loop);
    }
    driver.onPropertiesChanged(nullptr);
    device.reset();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = pluginhost::startHost({.program = "sorven-audio-host",
                                                .pluginLibrary = "libsorven-audio.so",
                                                .switches = {"--selftest"},
                                                .setUpLog = true,
                                                .help = helpText},
                                               argc, argv);
    if (!options.has("--selftest")) pluginhost::holdStopSignalsForTheLoop();

    std::string error;
    auto driver = LoadedAudioDriver::load(options.plugin, error);
    if (!driver) {
        emitEvent({{"event", "error"}, {"what", "could not load " + options.plugin.string() + ": " + error}});
        return 1;
    }
    if (options.has("--selftest")) {
        auto report = runSelfTest(*driver);
        std::cout << report.dump(2) << std::endl;
        return report["selftest"]["passed"].get<bool>() ? 0 : 1;
    }

    if (const auto result = driver->initialize(); result != 0) {
        emitEvent({{"event", "error"}, {"what", "Initialize"}, {"result", result}});
        return 1;
    }
    auto bundle = plugin::RefPtr::adopt(plugin::makeText("co.sorven.audio-host"));
    const SorvenAudioClientInfo client{AudioCycle::kClientID, ::getpid(), true,
                                       reinterpret_cast<const SorvenText*>(bundle.get())};
    driver->table().AddDeviceClient(driver->ref(), AudioCycle::kDeviceID, &client);

    // The nodes' process callbacks are real-time: PipeWire's real-time
    // client configuration gives their thread real-time scheduling (through
    // RTKit on a desktop), as PipeWire's own players have. Without it any
    // busy process on the machine delays a cycle, and the virtual
    // microphone goes silent for it. A configuration named by the user wins.
    setenv("PIPEWIRE_CONFIG_NAME", "client-rt.conf", 0);
    pw_init(&argc, &argv);
    const int status = pluginhost::runPipeWireHost(
        [&](pw_main_loop& loop, pw_core& core) { return serveDevice(*driver, loop, core); });
    driver->table().RemoveDeviceClient(driver->ref(), AudioCycle::kDeviceID, &client);
    pw_deinit();
    return status;
}
