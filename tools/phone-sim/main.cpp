// phone-sim: a simulated phone camera for testing the application end to end.
//
//   phone-sim --device-id ID [--device-name NAME] [--no-announce]
//             [--connect HOST:PORT | --service NAME | --browse]
//             [--usb [--usb-port PORT]]
//             [--pattern [--size WxH] [--numbered] [--texture] | --hevc FILE] [--fps N]
//             [--frames N] [--send-times FILE] [--plist-video] [--service-type TYPE] [--verbose] [--help]
//   phone-sim --pattern [--size WxH] [--numbered] [--texture] [--fps N] --frames N --out FILE
//
// With --out it writes the pattern's first N access units to FILE as an
// Annex-B HEVC stream and ends, without linking to anything.
// With --numbered each pattern picture carries its number (from 0) as a row
// of blocks (FrameNumberCode.h). --texture paints a camera-like picture
// (a swaying detailed texture with fresh grain, about 6 Mbit/s at 1080p30)
// instead of the cheap scrolling bars. --send-times FILE writes a line
// "NUMBER NS" per picture sent: the CLOCK_MONOTONIC time in nanoseconds it
// was handed to the link, and the pattern picture's number or, with --hevc,
// the access unit's index in the file (the number drawn in a file written
// with --numbered --out; it repeats as the file loops).
//
// Links stay on this machine: TCP only to loopback addresses (127.0.0.0/8,
// localhost, [::1]), Bonjour services only when reached over loopback.
// Prints one JSON object per line on standard output (every received
// message, link changes, video counts) and reads commands from standard
// input, one per line:
//   connect HOST:PORT | connect-service NAME | browse | drop-usb |
//   disconnect-all | reconnect-usb | disconnect-wifi | status | quit
// Ends on "quit", SIGINT or SIGTERM (the end of standard input does not end
// it). Exit status: 0 after an orderly end, 2 for bad arguments.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "AnnexBFileSource.h"
#include "LoopbackEndpoint.h"
#include "PhoneSimulator.h"
#include "TestPatternSource.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/platform/Sanitizers.h"
#include "tools/console/ConsoleLoop.h"
#include "tools/console/JsonLines.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/StderrLogHandler.h"

using namespace sorven;
using namespace sorven::tools;

#if SORVEN_ADDRESS_SANITIZER
// x265 keeps a few buffers of each encoder it opened past its close; they
// are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace {

constexpr const char* usageText =
    "usage: phone-sim --device-id ID [--device-name NAME] [--no-announce]\n"
    "                 [--connect HOST:PORT | --service NAME | --browse] [--usb [--usb-port PORT]]\n"
    "                 [--pattern [--size WxH] [--numbered] [--texture] | --hevc FILE] [--fps N]\n"
    "                 [--frames N] [--send-times FILE] [--plist-video] [--service-type TYPE] [--verbose] [--help]\n"
    "       phone-sim --pattern [--size WxH] [--numbered] [--texture] [--fps N] --frames N --out FILE\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "phone-sim: %s\n%s", problem.c_str(), usageText);
    std::exit(2);
}

long number(const std::string& text, long low, long high, const char* what) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE) usage(std::string("bad ") + what + ": " + text);
    if (value > high) usage(std::string(what) + " " + text + " is above " + std::to_string(high));
    if (value < low) usage(std::string(what) + " " + text + " is below " + std::to_string(low));
    return value;
}

// Writes the source's first `frames` access units to `path`; the exit status.
int writeStream(AccessUnitSource& source, std::uint64_t frames, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t i = 0; out && i < frames; ++i) {
        auto unit = source.next();
        if (!unit) {
            std::fprintf(stderr, "phone-sim: the encoder gave no picture %llu\n", static_cast<unsigned long long>(i));
            return 1;
        }
        out.write(reinterpret_cast<const char*>(unit->data()), static_cast<std::streamsize>(unit->size()));
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "phone-sim: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

static int runTool(int argc, char** argv) {
    ConsoleLoop::blockSignals();

    PhoneSimulator::Settings settings;
    std::optional<LoopbackEndpoint> connectTo;
    std::string service, hevcFile, serviceType, outFile;
    bool browse = false, pattern = false, verbose = false, numbered = false, textured = false;
    int width = 640, height = 360;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (option == "--device-id")
            settings.deviceID = value();
        else if (option == "--device-name")
            settings.deviceName = value();
        else if (option == "--no-announce")
            settings.announce = false;
        else if (option == "--connect") {
            std::string problem;
            connectTo = LoopbackEndpoint::parse(value(), problem);
            if (!connectTo) usage("--connect: " + problem);
        } else if (option == "--service")
            service = value();
        else if (option == "--browse")
            browse = true;
        else if (option == "--usb")
            settings.usb = true;
        else if (option == "--usb-port")
            settings.usbPort = static_cast<std::uint16_t>(number(value(), 0, 65535, "port"));
        else if (option == "--pattern")
            pattern = true;
        else if (option == "--hevc")
            hevcFile = value();
        else if (option == "--fps")
            settings.framesPerSecond = static_cast<int>(number(value(), 1, 120, "frame rate"));
        else if (option == "--frames")
            settings.frameLimit = static_cast<std::uint64_t>(number(value(), 1, 1L << 40, "frame count"));
        else if (option == "--plist-video")
            settings.packedVideo = false;
        else if (option == "--size") {
            auto text = value();
            auto x = text.find('x');
            if (x == std::string::npos) usage("bad size: " + text);
            width = static_cast<int>(number(text.substr(0, x), 64, 3840, "width"));
            height = static_cast<int>(number(text.substr(x + 1), 64, 2160, "height"));
        } else if (option == "--service-type")
            serviceType = value();
        else if (option == "--verbose")
            verbose = true;
        else if (option == "--numbered")
            numbered = true;
        else if (option == "--texture")
            textured = true;
        else if (option == "--send-times")
            settings.sendTimesPath = value();
        else if (option == "--out")
            outFile = value();
        else
            usage("unknown option " + option);
    }
    if (!outFile.empty() && (!pattern || !settings.frameLimit)) usage("--out needs --pattern and --frames");
    if (settings.deviceID.empty() && outFile.empty()) usage("--device-id is required");
    if (pattern && !hevcFile.empty()) usage("--pattern and --hevc exclude each other");
    if (numbered && !pattern) usage("--numbered needs --pattern");
    if (textured && !pattern) usage("--texture needs --pattern");
    if (!settings.sendTimesPath.empty() && !outFile.empty()) usage("--send-times needs a link, not --out");

    EnvironmentConstants constants;
    if (!serviceType.empty()) constants.BonjourTCPServiceType = serviceType;
    Constants::configureOnce(constants);
    auto level = verbose ? LogHandlerLevel::debug : LogHandlerLevel::warning;
    LoggingSystem::bootstrap(
        [level](const std::string& label) { return std::make_unique<StderrLogHandler>(label, level); });

    std::string error;
    if (pattern) {
        auto source =
            TestPatternSource::make(width, height, settings.framesPerSecond, error,
                                    textured ? TestPatternSource::Look::texture : TestPatternSource::Look::bars);
        if (!source) usage(error);
        if (numbered) source->drawNumbers();
        settings.video = std::move(source);
        if (!outFile.empty()) return writeStream(*settings.video, *settings.frameLimit, outFile);
    } else if (!hevcFile.empty()) {
        settings.video = AnnexBFileSource::open(hevcFile, error);
        if (!settings.video) usage(error);
    }

    {
        PhoneSimulator phone(std::move(settings), UnfinishedBodyBudget::shared());
        if (connectTo) phone.connect(connectTo->host, connectTo->port);
        if (!service.empty()) phone.connectToService(service);
        if (browse) phone.browse();

        int status = ConsoleLoop::run([&phone](const std::string& line) { return phone.handle(line); });
        JsonLines::shared().print("quitting");
        // The process ends with everything still in place: the links close
        // with it, and tearing the Bonjour clients down first only races
        // their own queues.
        ConsoleLoop::exit(status);
    }
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
