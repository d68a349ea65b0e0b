// sorven-live: the live side of the application from the terminal, for
// developers and end-to-end tests. Options run in the order below; any of
// them may be combined.
//
//   sorven-live [--verbose] [--stream-url URL] [--set-stream-key] [--broadcast SECONDS]
//               [--microphone ID] [--mute]
//   sorven-live [--verbose] --project FILE --seconds N [--bind ADDRESS] [--port PORT]
//               [--socket PATH] [--usbmuxd PATH] [--service-type TYPE] [--no-usb]
//               [--export PACKAGE MOVIE [--clip N]]
//
//   --stream-url URL     stores the stream URL setting, as the stream sheet does
//   --set-stream-key     reads the stream key from standard input (one line)
//                        into the keychain, as the stream sheet does
//   --broadcast SECONDS  streams a synthetic program picture and tone to the
//                        stored URL with the stored key for that long
//   --microphone ID      runs the audio router with the PipeWire source ID as
//                        the microphone (stored as the chosen one): through the
//                        broadcast, else until SIGINT or SIGTERM (AudioRouting.h)
//   --mute               the same, with the mute setting turned on (stored)
//   --verbose            debug log lines, FFmpeg's included (keys masked)
//   --project FILE       runs the video router for N seconds on the scenes of
//                        FILE (a JSON array of scenes, the first current) with
//                        phones and camera plug-ins linked as sorven-link
//                        links them (same options); prints a "listening" line,
//                        a "vision" line once the vision gate has decided, a
//                        "pictures" line each second and a "summary"
//   --export PACKAGE MOVIE  with --project: exports clip N (--clip, default 0)
//                        of the project package into MOVIE once a whole second
//                        has had program pictures, while the scenes go on;
//                        prints an "export" line with the outcome
//
// Exits 0 on success, 1 on failure, 2 on a usage error, 3 when a broadcast
// ran but sent too few of its pictures: its JSON line counts the pictures
// due, sent and dropped, and says "degraded". Log lines go to standard
// error; the stream key is never printed.
#include <algorithm>
#include <asio/ip/address.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/media/PictureLoss.h"
#include "kit/platform/ConditionVariable.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/Keychain.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/wiring/Engine.h"
#include "tools/console/ConsoleLoop.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/Usage.h"
#include "tools/sorven-live/AudioRouting.h"
#include "tools/sorven-live/LiveRouterRun.h"
#include "tools/sorven-live/SyntheticProgram.h"

using namespace sorven;

namespace {

struct Options {
    bool verbose = false;
    std::optional<std::string> streamURL;
    bool setStreamKey = false;
    std::optional<double> broadcastSeconds;
    std::optional<live_tool::LiveRouterOptions> router;
    std::string serviceType;
    live_tool::AudioRoutingOptions audio;
};

class StderrLogHandler final : public LogHandler {
public:
    explicit StderrLogHandler(bool verbose) : verbose_(verbose) {}
    LogHandlerLevel minimumLevel() const override { return verbose_ ? LogHandlerLevel::debug : LogHandlerLevel::info; }
    void log(const LogRecord& record) override {
        static const char* names[] = {"debug", "info", "warning", "error"};
        std::fprintf(stderr, "%s %s\n", names[static_cast<int>(record.level)], record.message.c_str());
    }

private:
    bool verbose_;
};

constexpr const char* usageText =
    "usage: sorven-live [--verbose] [--stream-url URL] [--set-stream-key] [--broadcast SECONDS]\n"
    "                   [--microphone ID] [--mute]\n"
    "       sorven-live [--verbose] --project FILE --seconds N [--bind ADDRESS] [--port PORT]\n"
    "                   [--socket PATH] [--usbmuxd PATH] [--service-type TYPE] [--no-usb]\n"
    "                   [--export PACKAGE MOVIE [--clip N]]\n";

std::optional<double> parseSeconds(const std::string& text) {
    try {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        if (used != text.size() || !(seconds > 0) || seconds > 24 * 3600) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint16_t> parsePort(const std::string& text) {
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || port < 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<Options> parse(const std::vector<std::string>& args) {
    Options options;
    live_tool::LiveRouterOptions router;
    bool routerOption = false;
    // Options that only the router run takes.
    bool linkOption = false;
    std::optional<double> routerSeconds;
    live_tool::LiveExportOptions exportClip;
    bool exportAsked = false, clipAsked = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--project" && hasValue) {
            router.projectPath = args[++i];
            routerOption = true;
        } else if (a == "--seconds" && hasValue) {
            routerSeconds = parseSeconds(args[++i]);
            if (!routerSeconds) return std::nullopt;
        } else if (a == "--bind" && hasValue) {
            linkOption = true;
            router.bind = args[++i];
            std::error_code error;
            if (!asio::ip::make_address(router.bind, error).is_loopback() || error) return std::nullopt;
        } else if (a == "--port" && hasValue) {
            linkOption = true;
            const auto port = parsePort(args[++i]);
            if (!port) return std::nullopt;
            router.port = *port;
        } else if (a == "--socket" && hasValue) {
            linkOption = true;
            router.socketPath = args[++i];
        } else if (a == "--usbmuxd" && hasValue) {
            linkOption = true;
            router.usbmuxdPath = args[++i];
        } else if (a == "--service-type" && hasValue) {
            linkOption = true;
            options.serviceType = args[++i];
        } else if (a == "--export" && i + 2 < args.size()) {
            linkOption = true;
            exportClip.package = args[++i];
            exportClip.destination = args[++i];
            exportAsked = true;
        } else if (a == "--clip" && hasValue) {
            linkOption = true;
            char* end = nullptr;
            const std::string& text = args[++i];
            exportClip.clip = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || exportClip.clip < 0) return std::nullopt;
            clipAsked = true;
        } else if (a == "--no-usb") {
            linkOption = true;
            router.usb = false;
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--stream-url" && hasValue) {
            options.streamURL = args[++i];
        } else if (a == "--set-stream-key") {
            options.setStreamKey = true;
        } else if (a == "--broadcast" && hasValue) {
            options.broadcastSeconds = parseSeconds(args[++i]);
            if (!options.broadcastSeconds) return std::nullopt;
        } else if (!options.audio.take(args, i)) {
            return std::nullopt;
        }
    }
    if (routerOption) {
        // The router runs alone: its program picture is what a broadcast would send.
        if (!routerSeconds || options.streamURL || options.setStreamKey || options.broadcastSeconds ||
            options.audio.requested())
            return std::nullopt;
        if (clipAsked && !exportAsked) return std::nullopt;
        if (exportAsked) router.exportClip = exportClip;
        router.seconds = *routerSeconds;
        options.router = router;
        return options;
    }
    if (routerSeconds || linkOption) return std::nullopt;
    if (!options.streamURL && !options.setStreamKey && !options.broadcastSeconds && !options.audio.requested())
        return std::nullopt;
    return options;
}

bool readStreamKey() {
    std::string key;
    if (!std::getline(std::cin, key)) key.clear();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) {
        Log::error("No stream key on standard input");
        return false;
    }
    if (const auto failure = Keychain::shared().set(key, Keychain::Key::streamKey)) {
        Log::error("Could not store the stream key in the keychain: " + *failure);
        return false;
    }
    if (Keychain::shared().string(Keychain::Key::streamKey) != key) {
        Log::error("Could not store the stream key in the keychain");
        return false;
    }
    return true;
}

constexpr int degradedExitStatus = 3;

// The exit status: 0, 1, or degradedExitStatus.
int broadcast(Broadcaster& broadcaster, double seconds) {
    Mutex mutex;
    ConditionVariable changed;
    std::vector<bool> values;
    auto subscription = broadcaster.isBroadcasting.publisher().sink([&](const bool& value) {
        MutexLock lock(mutex);
        values.push_back(value);
        changed.notifyAll();
    });
    broadcaster.startStream();
    {
        // The initial value, then the outcome of the start: true once the
        // server accepts, false when the key is missing or the connection
        // fails.
        MutexLock lock(mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (values.size() < 2 && changed.waitUntil(mutex, deadline)) {
        }
        if (values.size() < 2 || !values.back()) {
            lock.unlock();
            broadcaster.endStream();
            broadcaster.waitUntilIdle(std::chrono::seconds(10));
            Log::error("The broadcast did not start");
            return 1;
        }
    }
    bool lost = false;
    std::int64_t due = 0;
    {
        live_tool::SyntheticProgram program(broadcaster);
        // Counted from the program's start: a thread slow to get here
        // (a busy machine) does not lengthen the broadcast.
        const auto end = program.started() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        Log::debug("The synthetic program is on air");
        MutexLock lock(mutex);
        while (values.back() && changed.waitUntil(mutex, end)) {
        }
        lost = !values.back();
        lock.unlock();
        program.stop();
        due = program.picturesDue();
    }
    std::size_t deliveredBeforeEnd = 0;
    {
        MutexLock lock(mutex);
        deliveredBeforeEnd = values.size();
    }
    const double duration = broadcaster.endStream();
    const bool ended = broadcaster.waitUntilIdle(std::chrono::seconds(30));
    {
        // The end's own false, and one more when the connection reported
        // that the end did not arrive in full.
        MutexLock lock(mutex);
        lost |= values.size() > deliveredBeforeEnd + 1;
    }
    // Sent: encoded and handed to the connection, what the server gets.
    const auto sent = static_cast<std::int64_t>(broadcaster.rtmpStream().statistics().videoEncoded);
    const bool degraded = PictureLoss::isDegraded(static_cast<double>(sent), static_cast<double>(due));
    const bool ok = !lost && ended;
    std::printf(
        "{\"ok\":%s,\"seconds\":%.3f,\"degraded\":%s,\"pictures\":%lld,\"picturesSent\":%lld,"
        "\"picturesDropped\":%lld}\n",
        ok && !degraded ? "true" : "false", duration, degraded ? "true" : "false", static_cast<long long>(due),
        static_cast<long long>(sent), static_cast<long long>(std::max<std::int64_t>(0, due - sent)));
    if (lost) Log::error("The broadcast did not arrive in full: the connection closed");
    if (!ok) return 1;
    if (degraded) Log::error("The broadcast sent " + std::to_string(sent) + " of " + std::to_string(due) + " pictures");
    return degraded ? degradedExitStatus : 0;
}

// The audio router runs through the broadcast, or on its own until stopped.
int routeAudioAndBroadcast(const Options& options) {
    if (!options.audio.requested() && !options.broadcastSeconds) return 0;
    // This thread runs the main loop, as the application's GUI thread does.
    const MainLoop::HostScope mainLoopHost;
    // The application's engine with only the broadcaster, and the audio
    // router when asked for, made after the settings they read are stored
    // and stopped after the routing that follows it.
    std::optional<Engine> engine;
    live_tool::AudioRouting routing;
    if (options.audio.requested() && !routing.store(options.audio, *PipeWireAudioNodes::shared())) return 1;
    auto engineOptions =
        options.audio.requested()
            ? Engine::Options::only({Engine::Part::broadcaster, Engine::Part::devices, Engine::Part::audioRouter})
            : Engine::Options::only({Engine::Part::broadcaster});
    engineOptions.verboseFFmpegLog = options.verbose;
    engine.emplace(std::move(engineOptions));
    if (options.audio.requested()) routing.start(engine->audioRouter());
    const int broadcastStatus =
        options.broadcastSeconds ? broadcast(engine->broadcaster(), *options.broadcastSeconds) : 0;
    if (broadcastStatus == 1) return 1;
    if (routing.isRunning() && !options.broadcastSeconds) routing.runUntilInterrupted();
    routing.finish();
    return broadcastStatus;
}

}  // namespace

static int runTool(int argc, char** argv) {
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) return tools::usageError("sorven-live", "", usageText);

    EnvironmentConstants constants;
    if (!options->serviceType.empty()) constants.BonjourTCPServiceType = options->serviceType;
    Constants::configureOnce(constants);
    const bool verbose = options->verbose;
    Log::setup("sorven-live", [verbose](const std::string&, const std::string&) -> std::unique_ptr<LogHandler> {
        return std::make_unique<StderrLogHandler>(verbose);
    });
    SecretStore::setStandard(std::make_shared<SecretServiceStore>());

    if (options->router) tools::ConsoleLoop::exit(live_tool::runLiveRouter(*options->router, verbose));
    if (options->streamURL) PersistentSettings::streamURL().setWrappedValue(*options->streamURL);
    if (options->setStreamKey && !readStreamKey()) return 1;
    return routeAudioAndBroadcast(*options);
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
