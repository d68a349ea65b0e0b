// fake-usbmuxd: a stand-in for the USB multiplexing daemon, for tests.
//
//   fake-usbmuxd --socket PATH [--device ID:SERIAL]... [--map-port FROM:TO]... [--help]
//
// Prints "ready" once the socket listens, and "connect ID" for each tunnel
// asked to an attached device. Reads commands on standard input,
// one per line: "attach ID SERIAL", "detach ID", "quit". Ends on "quit", at
// the end of its input or on SIGTERM, and removes its socket. Exit status: 0
// after an orderly end, 1 when the socket cannot be made, 2 for bad
// arguments.
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/read_until.hpp>
#include <asio/signal_set.hpp>
#include <asio/streambuf.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FakeUsbmuxd.h"

using sorven::tools::FakeUsbmuxd;

namespace {

constexpr const char* usageText =
    "usage: fake-usbmuxd --socket PATH [--device ID:SERIAL]... [--map-port FROM:TO]... [--help]\n";

// Never returns, which lets the parsers dereference their optionals right after the check that
// calls it.
[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "fake-usbmuxd: %s\n%s", problem.c_str(), usageText);
    std::exit(2);
}

// A whole decimal number within [low, high].
std::optional<std::int64_t> number(const std::string& text, std::int64_t low, std::int64_t high) {
    // `stoll` alone would accept "+5" and read "5x" as 5, so anything but digits is refused first.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    auto value = std::stoll(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Splits at the first colon, so "7:ab:c" is device 7 with the serial "ab:c". An empty serial, as
// in "7:", is refused.
FakeUsbmuxd::Device parseDevice(const std::string& text) {
    auto colon = text.find(':');
    auto id = colon == std::string::npos ? std::nullopt : number(text.substr(0, colon), 0, INT64_MAX);
    if (!id || colon + 1 == text.size()) usage("--device takes ID:SERIAL, got \"" + text + "\"");
    return FakeUsbmuxd::Device{*id, text.substr(colon + 1)};
}

// "7000:9000" sends a Connect for device port 7000 to local port 9000. TO starts at 1 because
// nothing can be reached on port 0, and the ranges make the casts below lossless.
std::pair<std::uint16_t, std::uint16_t> parsePortMap(const std::string& text) {
    auto colon = text.find(':');
    auto from = colon == std::string::npos ? std::nullopt : number(text.substr(0, colon), 0, 65535);
    auto to = colon == std::string::npos ? std::nullopt : number(text.substr(colon + 1), 1, 65535);
    if (!from || !to) usage("--map-port takes FROM:TO, two ports up to 65535, got \"" + text + "\"");
    return {static_cast<std::uint16_t>(*from), static_cast<std::uint16_t>(*to)};
}

// Reads standard input on the daemon's own `io_context`, so a command runs between the daemon's
// handlers and needs no lock. The context and the daemon must outlive it.
class Commands {
public:
    // The descriptor object closes what it owns, so it gets a duplicate and the real standard
    // input stays open.
    Commands(asio::io_context& context, FakeUsbmuxd& daemon)
        : context_(context), input_(context, ::dup(STDIN_FILENO)), daemon_(daemon) {}
    void readNext() {
        asio::async_read_until(input_, buffer_, '\n', [this](std::error_code error, std::size_t) {
            // The end of input arrives here as an error, so a last line without its newline is not
            // carried out.
            if (error) return context_.stop();
            // One read may bring in several lines. `getline` takes only the first, and the rest
            // waits in `buffer_` for the next call.
            std::istream lines(&buffer_);
            std::string line;
            std::getline(lines, line);
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "attach") {
                FakeUsbmuxd::Device device;
                // The serial ends at the first blank, and further words on the line are ignored.
                if (!(words >> device.deviceID >> device.serialNumber)) {
                    std::printf("error attach needs ID SERIAL\n");
                    std::fflush(stdout);
                    return readNext();
                }
                daemon_.attach(device);
            } else if (command == "detach") {
                std::int64_t id = 0;
                if (!(words >> id)) {
                    std::printf("error detach needs ID\n");
                    std::fflush(stdout);
                    return readNext();
                }
                daemon_.detach(id);
            } else if (command == "quit") {
                return context_.stop();
            }
            // Printed after the daemon call has returned, so whoever waits for the "ok" finds the
            // device table already changed, though notices to listeners may still be on their way.
            std::printf("ok %s\n", command.c_str());
            std::fflush(stdout);
            readNext();
        });
    }

private:
    asio::io_context& context_;
    asio::posix::stream_descriptor input_;
    asio::streambuf buffer_;
    FakeUsbmuxd& daemon_;
};
}  // namespace

// All arguments are parsed before the socket is made, so a bad one leaves the file system
// untouched. The context is declared before the daemon and is therefore destroyed after it.
int main(int argc, char** argv) {
    std::string socketPath;
    std::vector<FakeUsbmuxd::Device> devices;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> portMap;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        // The name is checked before the value, so an unknown option in last place is reported as
        // unknown, not as lacking a value.
        if (option != "--socket" && option != "--device" && option != "--map-port") usage("unknown option " + option);
        if (i + 1 >= argc) usage(option + " needs a value");
        std::string value = argv[++i];
        if (option == "--socket")
            socketPath = value;
        else if (option == "--device")
            devices.push_back(parseDevice(value));
        else
            portMap.push_back(parsePortMap(value));
    }
    if (socketPath.empty()) usage("--socket is required");
    // Printing to a closed pipe then fails with an error instead of killing the process, which
    // would leave the socket file behind.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context context;
    std::unique_ptr<FakeUsbmuxd> daemon;
    try {
        daemon = std::make_unique<FakeUsbmuxd>(context, socketPath);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "fake-usbmuxd: cannot listen on %s: %s\n", socketPath.c_str(), error.what());
        return 1;
    }
    for (auto& device : devices) daemon->attach(device);
    for (auto [from, to] : portMap) daemon->mapPort(from, to);
    asio::signal_set signals(context, SIGTERM, SIGINT);
    // Stopping the context lets `run` return and `main` unwind, and the daemon's destructor then
    // removes the socket.
    signals.async_wait([&](std::error_code, int) { context.stop(); });
    Commands commands(context, *daemon);
    commands.readNext();
    // The constructor has already put the socket into listening state, so a client may connect
    // from here on; the kernel holds it until `run` accepts it.
    std::printf("ready\n");
    std::fflush(stdout);
    context.run();
    return 0;
}
