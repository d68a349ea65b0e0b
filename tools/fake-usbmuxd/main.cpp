// fake-usbmuxd: a stand-in for the USB multiplexing daemon, for tests.
//
//   fake-usbmuxd --socket PATH [--device ID:SERIAL]... [--map-port FROM:TO]...
//
// Prints "ready" once the socket listens, and "connect ID" for each tunnel
// asked to an attached device. Reads commands on standard input,
// one per line: "attach ID SERIAL", "detach ID", "quit". Ends on "quit", at
// the end of its input or on SIGTERM, and removes its socket.
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/read_until.hpp>
#include <asio/signal_set.hpp>
#include <asio/streambuf.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "FakeUsbmuxd.h"

using sorven::tools::FakeUsbmuxd;

namespace {
bool parseDevice(const std::string& text, FakeUsbmuxd::Device& device) {
    auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    device.deviceID = std::stoll(text.substr(0, colon));
    device.serialNumber = text.substr(colon + 1);
    return true;
}

class Commands {
public:
    Commands(asio::io_context& context, FakeUsbmuxd& daemon)
        : context_(context), input_(context, ::dup(STDIN_FILENO)), daemon_(daemon) {}
    void readNext() {
        asio::async_read_until(input_, buffer_, '\n', [this](std::error_code error, std::size_t) {
            if (error) return context_.stop();
            std::istream lines(&buffer_);
            std::string line;
            std::getline(lines, line);
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "attach") {
                FakeUsbmuxd::Device device;
                words >> device.deviceID >> device.serialNumber;
                daemon_.attach(device);
            } else if (command == "detach") {
                std::int64_t id = 0;
                words >> id;
                daemon_.detach(id);
            } else if (command == "quit") {
                return context_.stop();
            }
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

int main(int argc, char** argv) {
    std::string socketPath;
    std::vector<FakeUsbmuxd::Device> devices;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> portMap;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        FakeUsbmuxd::Device device;
        if (option == "--socket") {
            socketPath = value;
        } else if (option == "--device" && parseDevice(value, device)) {
            devices.push_back(device);
        } else if (option == "--map-port" && value.find(':') != std::string::npos) {
            auto colon = value.find(':');
            portMap.emplace_back(std::stoi(value.substr(0, colon)), std::stoi(value.substr(colon + 1)));
        } else {
            std::fprintf(stderr, "fake-usbmuxd: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (socketPath.empty()) {
        std::fprintf(stderr, "usage: fake-usbmuxd --socket PATH [--device ID:SERIAL]... [--map-port FROM:TO]...\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context context;
    FakeUsbmuxd daemon(context, socketPath);
    for (auto& device : devices) daemon.attach(device);
    for (auto [from, to] : portMap) daemon.mapPort(from, to);
    asio::signal_set signals(context, SIGTERM, SIGINT);
    signals.async_wait([&](std::error_code, int) { context.stop(); });
    Commands commands(context, daemon);
    commands.readNext();
    std::printf("ready\n");
    std::fflush(stdout);
    context.run();
    return 0;
}
