// The other process of the camera socket tests. It plays one role and writes
// what happens as report lines beginning with "@" on standard output (its log
// goes there too, without the mark); it ends when its standard input closes.
//
//   client <path> <process name> <start|silent> [<frames before stop>]
//       the plug-in's client: says start on every connection (unless
//       silent), reports each frame, and after the given number of frames
//       stops the way the plug-in does (stop, then close, then release)
//   server <path>
//       the application's listener, broadcasting numbered frames 30 times a
//       second and reporting client starts and stops
//   raw <path>
//       a bare socket: connects, says start and reports whether the server
//       closes the connection or sends frames
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "CameraSocketTestSupport.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"

namespace sorven {
namespace {

void report(const std::string& line) {
    std::string text = "@" + line + "\n";
    // One write per line, so report lines never interleave with the log.
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Returns once standard input is closed (the test is done with us).
void waitForEndOfInput() {
    char c;
    while (::read(STDIN_FILENO, &c, 1) != 0) {
        if (errno == EINTR) continue;
    }
}

int runClient(const std::string& path, const std::string& name, bool sayStart, int framesBeforeStop) {
    std::mutex mutex;
    auto client = UnixSocketNetworkConnection::make(path, test::bodyBudget());
    std::weak_ptr<UnixSocketNetworkConnection> weak = client;
    std::atomic<int> frames{0};
    std::atomic<bool> stopping{false};
    bool wasConnected = false;

    CancellableSet subscriptions;
    subscriptions.insert(client->isConnectedPublisher().sink([&, weak](const bool& connected) {
        std::lock_guard lock(mutex);
        if (connected) {
            wasConnected = true;
            report("connected");
            if (sayStart)
                if (auto c = weak.lock()) c->send(DALMessage(name, DALMessage::Command::start));
        } else if (wasConnected) {
            wasConnected = false;
            report("disconnected");
        }
    }));
    subscriptions.insert(client->receivedMessagePublisher().sink([&, weak](const std::optional<SorvenMessage>& m) {
        if (!m) return;
        auto* frame = std::get_if<RawHEVCData>(&*m);
        if (!frame) return;
        report("frame " + std::to_string(frame->sequenceNumber) + (test::isNumberedFrame(*frame) ? " ok" : " bad"));
        if (framesBeforeStop > 0 && ++frames == framesBeforeStop && !stopping.exchange(true)) {
            auto c = weak.lock();
            if (!c) return;
            c->send(DALMessage(name, DALMessage::Command::stop), [&, weak](const std::optional<NetworkError>& error) {
                if (auto c = weak.lock()) c->cancel();
                report(error ? "stop-failed " + error->description() : std::string("stopped"));
                // The plug-in lets its client go here.
                std::lock_guard lock(mutex);
                client.reset();
            });
        }
    }));
    waitForEndOfInput();
    subscriptions.cancelAll();
    std::lock_guard lock(mutex);
    client.reset();
    return 0;
}

class StartStopReporter final : public DALChanges {
public:
    void dalClientDidStart(const UuidBytes& client) override { report("start " + uuidToString(client)); }
    void dalClientDidStop(const UuidBytes&, const std::optional<std::string>& name) override {
        report("stop " + name.value_or("<none>"));
    }
};

int runServer(const std::string& path) {
    test::CameraSocketNotifications notifications;
    auto reporter = std::make_shared<StartStopReporter>();
    notifications.center().registerObserver<DALChanges>(reporter);
    auto listener = notifications.makeListener();
    listener->startListening(path);
    auto state = listener->state();
    if (!state || state->kind() != ListenerState::Kind::ready) {
        report("failed");
        return 1;
    }
    report("listening");
    std::atomic<bool> done{false};
    std::thread frames([&] {
        std::uint32_t number = 0;
        auto next = MonotonicTime::now();
        while (!done) {
            listener->broadcast(test::numberedFrame(number++));
            next += std::chrono::nanoseconds(1'000'000'000 / 30);
            std::this_thread::sleep_until(next);
        }
    });
    waitForEndOfInput();
    done = true;
    frames.join();
    notifications.center().unregisterObserver<DALChanges>(reporter.get());
    return 0;
}

int runRaw(const std::string& path) {
    test::RawSocketClient socket;
    if (int error = socket.connect(path)) {
        report(std::string("connect-failed ") + std::strerror(error));
        return 0;
    }
    report("connected");
    socket.send(DALMessage("Intruder", DALMessage::Command::start));
    report(socket.waitForClose(std::chrono::seconds(5)) ? "closed" : "open");
    waitForEndOfInput();
    return 0;
}

}  // namespace
}  // namespace sorven

int main(int argc, char** argv) {
    using namespace sorven;
    Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
    std::string role = argc > 1 ? argv[1] : "";
    if (role == "client" && argc >= 5)
        return runClient(argv[2], argv[3], std::string(argv[4]) == "start", argc > 5 ? std::atoi(argv[5]) : 0);
    if (role == "server" && argc == 3) return runServer(argv[2]);
    if (role == "raw" && argc == 3) return runRaw(argv[2]);
    std::fprintf(stderr, "usage: %s client|server|raw <path> ...\n", argv[0]);
    return 2;
}
