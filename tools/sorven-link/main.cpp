// sorven-link: the application's link manager without a user interface.
//
//   sorven-link [--bind ADDRESS] [--port PORT] [--socket PATH] [--usbmuxd PATH]
//               [--service-type TYPE] [--no-usb] [--camera-feed FILE] [--verbose] [--help]
//
// Listens for phones on ADDRESS:PORT (a loopback address, 127.0.0.1 by
// default; port 0 lets the system pick) advertised with Bonjour when an
// Avahi daemon runs, for camera plug-ins on the socket PATH (default: the
// per-user path), and follows the phones the USB daemon at --usbmuxd reports
// (default: the system daemon). With --camera-feed it plays the Annex-B HEVC
// FILE to the camera clients in a loop, 30 access units a second. Prints one JSON object per line on standard
// output and reads commands on standard input, one per line:
//   send DEVICE-ID [blur|no-blur|request-device|sync-settings] | status | quit
// Ends on "quit", SIGINT or SIGTERM, removing its camera socket. Exit status:
// 0 after an orderly end, 1 when it cannot listen (an "error" event says
// why), 2 for bad arguments.
#include <asio/ip/address.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CameraFeed.h"
#include "LinkMonitor.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/transport/TransportError.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/platform/MainLoop.h"
#include "kit/wiring/Engine.h"
#include "tools/console/ConsoleLoop.h"
#include "tools/console/JsonLines.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/StderrLogHandler.h"

using namespace sorven;
using namespace sorven::tools;

namespace {

constexpr const char* usageText =
    "usage: sorven-link [--bind ADDRESS] [--port PORT] [--socket PATH] [--usbmuxd PATH]\n"
    "                   [--service-type TYPE] [--no-usb] [--camera-feed FILE] [--verbose] [--help]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "sorven-link: %s\n%s", problem.c_str(), usageText);
    std::exit(2);
}

// Why the camera socket could not be opened, in words that say what to do.
std::string socketProblem(const std::error_code& error, const std::string& path) {
    if (error == TransportError::socketDirectoryNotPrivate)
        return "the directory " + std::filesystem::path(path).parent_path().string() +
               " must belong to this user and have mode 0700";
    if (error == TransportError::socketInUse) {
        const auto holder = CameraSocketPath::identifyListener(path);
        if (holder == TransportError::socketHeldByOther)
            return "another program, which does not answer as a camera listener, is listening on " + path;
        return "another instance is already listening on " + path;
    }
    return error.message();
}

}  // namespace

static int runTool(int argc, char** argv) {
    ConsoleLoop::blockSignals();

    std::string bind = "127.0.0.1", socketPath, usbmuxdPath, serviceType, cameraFeedPath;
    long port = 0;
    bool usb = true, verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (option == "--bind")
            bind = value();
        else if (option == "--port") {
            auto text = value();
            char* end = nullptr;
            port = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || port < 0) usage("bad port: " + text);
            if (port > 65535) usage("port " + text + " is above 65535");
        } else if (option == "--socket")
            socketPath = value();
        else if (option == "--usbmuxd")
            usbmuxdPath = value();
        else if (option == "--service-type")
            serviceType = value();
        else if (option == "--camera-feed")
            cameraFeedPath = value();
        else if (option == "--no-usb")
            usb = false;
        else if (option == "--verbose")
            verbose = true;
        else
            usage("unknown option " + option);
    }
    // The runner stays on this machine until a real phone exists.
    std::error_code error;
    auto address = asio::ip::make_address(bind, error);
    if (error || !address.is_loopback()) usage("--bind takes a loopback address");

    std::optional<std::vector<ByteBuffer>> cameraFeedUnits;
    if (!cameraFeedPath.empty()) {
        std::string problem;
        cameraFeedUnits = CameraFeed::load(cameraFeedPath, problem);
        if (!cameraFeedUnits) usage("--camera-feed " + cameraFeedPath + ": " + problem);
    }

    EnvironmentConstants constants;
    if (!serviceType.empty()) constants.BonjourTCPServiceType = serviceType;
    Constants::configureOnce(constants);
    auto level = verbose ? LogHandlerLevel::debug : LogHandlerLevel::warning;
    LoggingSystem::bootstrap(
        [level](const std::string& label) { return std::make_unique<StderrLogHandler>(label, level); });
    if (!usbmuxdPath.empty()) UsbmuxdEndpoint::setPath(usbmuxdPath);

    {
        // The application's engine with its link server alone.
        auto engineOptions = Engine::Options::only({Engine::Part::links});
        auto& options = engineOptions.links;
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort(bind, static_cast<std::uint16_t>(port));
        options.dalSocketPath = socketPath;
        Engine engine(std::move(engineOptions));
        auto* manager = &engine.links();
        // The engine's link server tells the process's registry of its camera clients.
        auto monitor = std::make_shared<LinkMonitor>(*manager, SorvenNotificationCenter::shared());
        monitor->start();
        // A port that is taken (or an address that cannot be bound) leaves
        // nothing listening for phones: the runner is of no use then.
        auto failures =
            manager->wirelessListener().startFailurePublisher().sink([bind, port](const std::error_code& e) {
                JsonLines::shared().print("error", {{"message", "cannot listen for phones on " + bind + ":" +
                                                                    std::to_string(port) + ": " + e.message()}});
                ConsoleLoop::quit(1);
            });

        // The application's order at launch.
        manager->startListeningForWirelessConnections();
        manager->startListeningForDALClients();
        auto dalState = manager->dalListener().state();
        if (!dalState || dalState->kind() != ListenerState::Kind::ready) {
            auto error = dalState ? dalState->error() : std::make_error_code(std::errc::not_connected);
            JsonLines::shared().print(
                "error", {{"message", "cannot listen for camera clients on " + manager->dalSocketPath() + ": " +
                                          socketProblem(error, manager->dalSocketPath())}});
            ConsoleLoop::quit(1);
        } else {
            JsonLines::shared().print("dalListening", {{"path", manager->dalSocketPath()}});
            if (usb) manager->startBrowsingForWiredConnections();
        }
        std::unique_ptr<CameraFeed> feed;
        if (cameraFeedUnits) {
            feed = std::make_unique<CameraFeed>(*manager, std::move(*cameraFeedUnits));
            feed->start();
        }

        int status = ConsoleLoop::run([&monitor](const std::string& line) { return monitor->handle(line); });
        failures.cancel();
        monitor->stop();
        manager->stopListeningForDALClients();
        JsonLines::shared().print("quitting");
        // The process ends with everything else still in place: the links
        // close with it, and tearing the Bonjour clients down first only
        // races their own queues.
        ConsoleLoop::exit(status);
    }
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
