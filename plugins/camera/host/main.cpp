// sorven-camera-host: plays the camera framework for the virtual camera.
//
//   sorven-camera-host [--plugin PATH] [--help]
//
// Loads the camera plug-in (default: libsorven-camera.so where this build or
// installation puts it), initialises it, and publishes its stream to
// PipeWire as the video source "sorven-camera" until SIGINT or SIGTERM;
// when PipeWire goes away (or is not there yet) it waits for it and
// publishes the source again (PipeWireHostLoop.h).
// When a v4l2loopback device whose card name carries the camera's prefix
// exists, the same pictures go to it too ("loopback" event).
// Prints one JSON object per line on standard output: "ready" with the
// node's name, "state" for each state of the node, "frames" once a second
// (pictures sent, cycles missed for want of a buffer, buffers renewed, and
// what the node waits for while nothing goes out, empty otherwise),
// "buffers" each time the stream asks for new buffers, "error" for what
// went wrong, and "waiting", "connected" and "lost" for the connection to
// PipeWire; "ready" again each time the source is published anew.
#include <pipewire/pipewire.h>

#include <time.h>

#include <memory>
#include <string>

#include "kit/core/Constants.h"
#include "kit/core/VirtualCameraDevice.h"
#include "plugins/camera/host/LoadedCameraPlugin.h"
#include "plugins/camera/host/PipeWireCameraSource.h"
#include "plugins/camera/host/V4L2LoopbackOutput.h"
#include "plugins/common/host/HostStartup.h"
#include "plugins/common/host/PipeWireHostLoop.h"

using namespace sorven;
using namespace sorven::camera;
using pluginhost::emitEvent;

namespace {

constexpr const char* helpText =
    "Publishes the virtual camera's pictures to PipeWire as the video source\n"
    "\"sorven-camera\" (and to a v4l2loopback device whose card name carries the\n"
    "camera's prefix, when one exists) until SIGINT or SIGTERM. Without PipeWire\n"
    "(gone, or not there yet) it waits for it and publishes the source again.\n"
    "Prints one JSON event a line on standard output.\n"
    "\n"
    "  --plugin PATH  the camera plug-in to load (default: libsorven-camera.so of\n"
    "                 this build or installation)\n"
    "  --help         print this and exit\n";

// One connection's round: everything made here goes before it returns, and
// the plug-in's stream is stopped with the source, so the next round starts
// as the first did.
int serveSource(LoadedCameraPlugin& plugin, pw_main_loop& loop, pw_core& core) {
    auto source = std::make_unique<PipeWireCameraSource>(
        plugin, pw_main_loop_get_loop(&loop), &core, [](const std::string& event, const std::string& detail) {
            emitEvent({{"event", event}, {event == "error" ? "what" : "state", detail}});
        });
    std::string error;
    if (const auto device = chooseLoopbackDevice(listVideoDevices(), Constants::conditionalConstants().DALprefix)) {
        if (auto loopback = V4L2LoopbackOutput::open(*device, error)) {
            emitEvent({{"event", "loopback"}, {"device", device->string()}});
            source->setLoopback(std::move(loopback));
        } else {
            emitEvent({{"event", "error"}, {"what", error}});
        }
        error.clear();
    }
    if (!source->connect(error)) {
        emitEvent({{"event", "error"}, {"what", error}});
        return 1;
    }
    emitEvent({{"event", "ready"}, {"node", VirtualCameraDevice::pipeWireNodeName}});
    // Once a second, what went out: when (CLOCK_MONOTONIC, ns), the
    // pictures so far, the cycles that found no buffer for their picture,
    // the renewals of the buffers, and the last stamp (in 1/3000 s) with
    // its sequence number.
    spa_source* tick = pw_loop_add_timer(
        pw_main_loop_get_loop(&loop),
        [](void* data, std::uint64_t) {
            auto& s = *static_cast<PipeWireCameraSource*>(data);
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            emitEvent({{"event", "frames"},
                       {"at", now.tv_sec * 1'000'000'000LL + now.tv_nsec},
                       {"sent", s.buffersSent()},
                       {"missed", s.cyclesMissed()},
                       {"renewed", s.buffersRenewed()},
                       {"stamp", s.lastStamp()},
                       {"sequence", s.lastSequence()},
                       {"waiting", s.waitingFor()}});
        },
        source.get());
    timespec second{1, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(&loop), tick, &second, &second, false);
    pw_main_loop_run(&loop);
    pw_loop_destroy_source(pw_main_loop_get_loop(&loop), tick);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The plug-in may start the application; it is not this host's to reap.
    const auto options = pluginhost::startHost({.program = "sorven-camera-host",
                                                .pluginLibrary = "libsorven-camera.so",
                                                .ignoreChildren = true,
                                                .help = helpText},
                                               argc, argv);
    pluginhost::holdStopSignalsForTheLoop();

    std::string error;
    auto plugin = LoadedCameraPlugin::load(options.plugin, error);
    if (!plugin) {
        emitEvent({{"event", "error"}, {"what", "could not load " + options.plugin.string() + ": " + error}});
        return 1;
    }
    if (const auto result = plugin->initialize(); result != 0) {
        emitEvent({{"event", "error"}, {"what", "InitializeWithObjectID"}, {"result", result}});
        return 1;
    }
    pw_init(&argc, &argv);
    const int status = pluginhost::runPipeWireHost(
        [&](pw_main_loop& loop, pw_core& core) { return serveSource(*plugin, loop, core); });
    pw_deinit();
    return status;
}
