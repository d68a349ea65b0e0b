// sorven-audio-host: plays the audio server for the virtual microphone.
//
//   sorven-audio-host [--plugin PATH] [--selftest]
//
// Loads the audio driver plug-in (default: libsorven-audio.so where this
// build or installation puts it), initialises it with one client, and
// publishes its device to PipeWire as a sink programs play into and a
// source programs record from, until SIGINT or SIGTERM. Prints one JSON
// object per line on standard output: "ready" with both node names and ids,
// "state" for each node's state, "control" for each mute or volume change
// the driver reports, "error" for what went wrong.
//
// --selftest drives the plug-in without PipeWire and prints its report and
// property dump as one JSON object; the exit status says whether it passed.
#include <pipewire/pipewire.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "plugins/audio/host/AudioCycle.h"
#include "plugins/audio/host/LoadedAudioDriver.h"
#include "plugins/audio/host/PipeWireDevice.h"
#include "plugins/audio/host/SelfTest.h"
#include "plugins/common/Ref.h"

using namespace sorven;
using namespace sorven::audio;

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "sorven-audio-host: %s\nusage: sorven-audio-host [--plugin PATH] [--selftest]\n",
                 problem.c_str());
    std::exit(2);
}

void emit(const nlohmann::json& event) { std::cout << event.dump() << std::endl; }

// Beside this program in the build tree, or where the installation puts it.
std::filesystem::path defaultPlugin() {
    std::error_code error;
    const auto self = std::filesystem::canonical("/proc/self/exe", error).parent_path();
    for (const char* relative :
         {"../lib/libsorven-audio.so", "../" SORVEN_INSTALL_LIBDIR "/sorven/libsorven-audio.so"}) {
        auto candidate = self / relative;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return self / "../lib/libsorven-audio.so";
}

void quit(void* data, int) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); }

// Losing the daemon ends the host with a failure, so its unit restarts it
// with PipeWire instead of leaving a host without nodes behind.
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

int runHost(LoadedAudioDriver& driver) {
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
        auto device = std::make_unique<PipeWireDevice>(driver, core, &emit);
        driver.onPropertiesChanged([&device](std::uint32_t objectID, std::span<const SorvenPropertyAddress> addresses) {
            if (device) device->propertiesChanged(objectID, addresses);
        });
        std::string error;
        if (!device->connect(error)) {
            emit({{"event", "error"}, {"what", error}});
            status = 1;
        } else {
            emit({{"event", "ready"}, {"sink", device->sinkName()}, {"source", device->sourceName()}});
            pw_main_loop_run(loop);
            if (watch.lost) status = 1;
        }
        driver.onPropertiesChanged(nullptr);
        device.reset();
        spa_hook_remove(&watch.listener);
        pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path plugin;
    bool selftest = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--plugin") {
            if (i + 1 >= argc) usage("--plugin needs a path");
            plugin = argv[++i];
        } else if (option == "--selftest") {
            selftest = true;
        } else {
            usage("unknown option " + option);
        }
    }
    if (plugin.empty()) plugin = defaultPlugin();

    Constants::configureOnce(EnvironmentConstants());
    Log::setup("sorven-audio-host");

    std::string error;
    auto driver = LoadedAudioDriver::load(plugin, error);
    if (!driver) {
        emit({{"event", "error"}, {"what", "could not load " + plugin.string() + ": " + error}});
        return 1;
    }
    if (selftest) {
        auto report = runSelfTest(*driver);
        std::cout << report.dump(2) << std::endl;
        return report["selftest"]["passed"].get<bool>() ? 0 : 1;
    }

    if (const auto result = driver->initialize(); result != 0) {
        emit({{"event", "error"}, {"what", "Initialize"}, {"result", result}});
        return 1;
    }
    auto bundle = plugin::RefPtr::adopt(plugin::makeText("co.sorven.audio-host"));
    const SorvenAudioClientInfo client{AudioCycle::kClientID, ::getpid(), true,
                                       reinterpret_cast<const SorvenText*>(bundle.get())};
    driver->table().AddDeviceClient(driver->ref(), AudioCycle::kDeviceID, &client);

    pw_init(&argc, &argv);
    const int status = runHost(*driver);
    driver->table().RemoveDeviceClient(driver->ref(), AudioCycle::kDeviceID, &client);
    pw_deinit();
    return status;
}
