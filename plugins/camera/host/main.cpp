// sorven-camera-host: plays the camera framework for the virtual camera.
//
//   sorven-camera-host [--plugin PATH]
//
// Loads the camera plug-in (default: libsorven-camera.so where this build or
// installation puts it), initialises it, and publishes its stream to
// PipeWire as the video source "sorven-camera" until SIGINT or SIGTERM.
// When a v4l2loopback device whose card name carries the camera's prefix
// exists, the same pictures go to it too ("loopback" event).
// Prints one JSON object per line on standard output: "ready" with the
// node's name, "state" for each state of the node, "error" for what went
// wrong.
#include <pipewire/pipewire.h>

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "plugins/camera/host/LoadedCameraPlugin.h"
#include "plugins/camera/host/PipeWireCameraSource.h"
#include "plugins/camera/host/V4L2LoopbackOutput.h"

using namespace sorven;
using namespace sorven::camera;

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "sorven-camera-host: %s\nusage: sorven-camera-host [--plugin PATH]\n", problem.c_str());
    std::exit(2);
}

void emit(const nlohmann::json& event) { std::cout << event.dump() << std::endl; }

std::filesystem::path defaultPlugin() {
    std::error_code error;
    const auto self = std::filesystem::canonical("/proc/self/exe", error).parent_path();
    for (const char* relative :
         {"../lib/libsorven-camera.so", "../" SORVEN_INSTALL_LIBDIR "/sorven/libsorven-camera.so"}) {
        auto candidate = self / relative;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return self / "../lib/libsorven-camera.so";
}

void quit(void* data, int) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); }

struct CoreWatch {
    pw_main_loop* loop = nullptr;
    bool lost = false;
    spa_hook listener{};
};

void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
    auto& watch = *static_cast<CoreWatch*>(data);
    if (id != PW_ID_CORE || result != -EPIPE) return;
    emit({{"event", "error"}, {"what", std::string("lost PipeWire: ") + (message ? message : "")}});
    watch.lost = true;
    pw_main_loop_quit(watch.loop);
}

int runHost(LoadedCameraPlugin& plugin) {
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) {
        emit({{"event", "error"}, {"what", "could not make the PipeWire loop"}});
        return 1;
    }
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGINT, &quit, loop);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGTERM, &quit, loop);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    int status = 0;
    if (!core) {
        emit({{"event", "error"}, {"what", "could not connect to PipeWire"}});
        status = 1;
    } else {
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &coreError;
            return events;
        }();
        CoreWatch watch{loop};
        pw_core_add_listener(core, &watch.listener, &coreEvents, &watch);
        auto source = std::make_unique<PipeWireCameraSource>(
            plugin, pw_main_loop_get_loop(loop), core, [](const std::string& event, const std::string& detail) {
                emit({{"event", event}, {event == "error" ? "what" : "state", detail}});
            });
        std::string error;
        if (const auto device = chooseLoopbackDevice(listVideoDevices(), Constants::conditionalConstants().DALprefix)) {
            if (auto loopback = V4L2LoopbackOutput::open(*device, error)) {
                emit({{"event", "loopback"}, {"device", device->string()}});
                source->setLoopback(std::move(loopback));
            } else {
                emit({{"event", "error"}, {"what", error}});
            }
            error.clear();
        }
        if (!source->connect(error)) {
            emit({{"event", "error"}, {"what", error}});
            status = 1;
        } else {
            emit({{"event", "ready"}, {"node", "sorven-camera"}});
            // Once a second, what went out: when (CLOCK_MONOTONIC, ns), the
            // pictures so far and the last stamp (in 1/3000 s) with its
            // sequence number.
            spa_source* tick = pw_loop_add_timer(
                pw_main_loop_get_loop(loop),
                [](void* data, std::uint64_t) {
                    const auto& s = *static_cast<PipeWireCameraSource*>(data);
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    emit({{"event", "frames"},
                          {"at", now.tv_sec * 1'000'000'000LL + now.tv_nsec},
                          {"sent", s.buffersSent()},
                          {"stamp", s.lastStamp()},
                          {"sequence", s.lastSequence()}});
                },
                source.get());
            timespec second{1, 0};
            pw_loop_update_timer(pw_main_loop_get_loop(loop), tick, &second, &second, false);
            pw_main_loop_run(loop);
            pw_loop_destroy_source(pw_main_loop_get_loop(loop), tick);
            if (watch.lost) status = 1;
        }
        source.reset();
        spa_hook_remove(&watch.listener);
        pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path pluginPath;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--plugin") {
            if (i + 1 >= argc) usage("--plugin needs a path");
            pluginPath = argv[++i];
        } else {
            usage("unknown option " + option);
        }
    }
    if (pluginPath.empty()) pluginPath = defaultPlugin();
    Constants::configureOnce(EnvironmentConstants());
    // The plug-in may start the application; it is not this host's to reap.
    std::signal(SIGCHLD, SIG_IGN);

    std::string error;
    auto plugin = LoadedCameraPlugin::load(pluginPath, error);
    if (!plugin) {
        emit({{"event", "error"}, {"what", "could not load " + pluginPath.string() + ": " + error}});
        return 1;
    }
    if (const auto result = plugin->initialize(); result != 0) {
        emit({{"event", "error"}, {"what", "InitializeWithObjectID"}, {"result", result}});
        return 1;
    }
    pw_init(&argc, &argv);
    const int status = runHost(*plugin);
    pw_deinit();
    return status;
}
