// sorven-link: the application's link manager without a user interface.
//
//   sorven-link [--bind ADDRESS] [--port PORT] [--socket PATH] [--usbmuxd PATH]
//               [--service-type TYPE] [--no-usb] [--verbose]
//
// Listens for phones on ADDRESS:PORT (a loopback address, 127.0.0.1 by
// default; port 0 lets the system pick) advertised with Bonjour, for camera
// plug-ins on the socket PATH (default: the per-user path), and follows the
// phones the USB daemon at --usbmuxd reports (default: the system daemon).
// Prints one JSON object per line on standard output and reads commands on
// standard input, one per line:
//   send DEVICE-ID [blur|no-blur|request-device|sync-settings] | status | quit
// Ends on "quit", SIGINT or SIGTERM.
#include <asio/ip/address.hpp>
#include <cstdlib>
#include <string>

#include "LinkMonitor.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/platform/MainLoop.h"
#include "tools/console/ConsoleLoop.h"
#include "tools/console/JsonLines.h"
#include "tools/console/StderrLogHandler.h"

using namespace sorven;
using namespace sorven::tools;

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "sorven-link: %s\n"
                 "usage: sorven-link [--bind ADDRESS] [--port PORT] [--socket PATH] [--usbmuxd PATH]\n"
                 "                   [--service-type TYPE] [--no-usb] [--verbose]\n",
                 problem.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleLoop::blockSignals();

    std::string bind = "127.0.0.1", socketPath, usbmuxdPath, serviceType;
    long port = 0;
    bool usb = true, verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--bind")
            bind = value();
        else if (option == "--port") {
            auto text = value();
            char* end = nullptr;
            port = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || port < 0 || port > 65535) usage("bad port: " + text);
        } else if (option == "--socket")
            socketPath = value();
        else if (option == "--usbmuxd")
            usbmuxdPath = value();
        else if (option == "--service-type")
            serviceType = value();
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

    EnvironmentConstants constants;
    if (!serviceType.empty()) constants.BonjourTCPServiceType = serviceType;
    Constants::configureOnce(constants);
    auto level = verbose ? LogHandlerLevel::debug : LogHandlerLevel::warning;
    LoggingSystem::bootstrap(
        [level](const std::string& label) { return std::make_unique<StderrLogHandler>(label, level); });
    if (!usbmuxdPath.empty()) UsbmuxdEndpoint::setPath(usbmuxdPath);

    {
        NetworkServerManager::Options options;
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort(bind, static_cast<std::uint16_t>(port));
        options.dalSocketPath = socketPath;
        auto manager = NetworkServerManager::make(options);
        auto monitor = std::make_shared<LinkMonitor>(manager);
        monitor->start();

        // The application's order at launch.
        manager->startListeningForWirelessConnections();
        manager->startListeningForDALClients();
        JsonLines::shared().print("dalListening", {{"path", manager->dalSocketPath()}});
        if (usb) manager->startBrowsingForWiredConnections();

        ConsoleLoop::run([&monitor](const std::string& line) { return monitor->handle(line); });
        monitor->stop();
        JsonLines::shared().print("quitting");
        // The process ends with everything still in place: the links close
        // with it, and tearing the Bonjour clients down first only races
        // their own queues.
        ConsoleLoop::exit();
    }
}
