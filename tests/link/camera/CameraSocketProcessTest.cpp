// The camera socket across processes, as it runs for real: the application
// here and plug-in clients in other processes, or the reverse, including
// processes of another user (this part needs root to switch users).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "CameraSocketTestSupport.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PeerProcess;

// The fixture keeps what each test needs for real processes: a copy of the peer program, a private
// socket path and a registry of its own with a recorder on it. Listeners and peers are locals of
// the test bodies, so they are gone before these members are.
class CameraSocketProcessTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    // Goes through the registry so that the listener is waited for when the fixture ends. The
    // state is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::shared_ptr<UnixSocketListener> listen() {
        auto listener = notifications.makeListener();
        listener->startListening(socket.string());
        EXPECT_TRUE(listener->state() && listener->state()->kind() == ListenerState::Kind::ready);
        return listener;
    }

    // Sends numbered frames 30 times a second until `until` holds.
    static void broadcastAt30(UnixSocketListener& listener, std::uint32_t count) {
        // Deadlines advance by a fixed 33,333,333 ns from the start rather than from the end of
        // each broadcast, so time spent sending does not add up: 60 frames take about two seconds.
        // A late round finds its deadline past and goes on at once.
        auto next = MonotonicTime::now();
        for (std::uint32_t n = 0; n < count; ++n) {
            listener.broadcast(test::numberedFrame(n));
            next += std::chrono::nanoseconds(1'000'000'000 / 30);
            std::this_thread::sleep_until(next);
        }
    }

    static std::vector<std::string> frameLines(const PeerProcess& peer) { return peer.linesStartingWith("frame "); }

    test::PeerProgram program;
    test::PrivateSocketPath socket;
    // Must come before the recorder, which registers with its center. Destruction runs in reverse:
    // the recorder unregisters first, then the registry waits for its listeners to expire.
    test::CameraSocketNotifications notifications;
    test::ScopedDALRecorder recorder{notifications.center()};
};

TEST_F(CameraSocketProcessTest, FramesAt30PerSecondReachOnlyTheClientThatSaidStart) {
    auto listener = listen();
    PeerProcess started(program, {"client", socket.string(), "Meeting", "start"});
    PeerProcess silent(program, {"client", socket.string(), "Recorder", "silent"});
    ASSERT_TRUE(started.waitForLine("connected"));
    ASSERT_TRUE(silent.waitForLine("connected"));
    // "connected" is only the clients' view. Frame 0 is expected too, so nothing may be sent until
    // the listener lists both clients and has handled the start.
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 1 && listener->connections().size() == 2; }));

    constexpr std::uint32_t count = 60;
    broadcastAt30(*listener, count);
    // Report lines arrive in order through one pipe, so once frame 59 is there, any earlier ones
    // have been collected as well.
    ASSERT_TRUE(started.waitForLine("frame " + std::to_string(count - 1) + " ok"));

    auto frames = frameLines(started);
    EXPECT_EQ(frames.size(), count);
    // Bounded by what arrived, so a short list fails on the size check above and is not read past
    // its end.
    for (std::uint32_t n = 0; n < std::min<std::size_t>(count, frames.size()); ++n)
        EXPECT_EQ(frames[n], "frame " + std::to_string(n) + " ok");
    EXPECT_TRUE(frameLines(silent).empty());
}

TEST_F(CameraSocketProcessTest, AWaitingClientConnectsWhenTheServerAppearsAndAfterItRestarts) {
    auto client = UnixSocketNetworkConnection::make(socket.string(), test::bodyBudget());
    // The sink takes a weak reference, so that a subscription to the client's own publisher does
    // not keep the client alive.
    std::weak_ptr<UnixSocketNetworkConnection> weak = client;
    std::atomic<int> connections{0};
    std::atomic<int> frames{0};
    // Declared after the counters the sinks write to, so the subscriptions are let go before them.
    CancellableSet subscriptions;
    // Start is sent on each connect, not once, because a restarted server knows nothing of what
    // the client told the one before.
    subscriptions.insert(client->isConnectedPublisher().sink([weak, &connections](const bool& connected) {
        if (!connected) return;
        ++connections;
        if (auto c = weak.lock()) c->send(DALMessage("Meeting", DALMessage::Command::start));
    }));
    subscriptions.insert(client->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& m) {
        if (m && std::holds_alternative<RawHEVCData>(*m)) ++frames;
    }));
    // Let it poll a while with nothing there.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(connections, 0);

    // The first run has a server appear where none was; the second has one take over the path
    // where the killed server left its socket file.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("server run " + std::to_string(run));
        PeerProcess server(program, {"server", socket.string()});
        ASSERT_TRUE(server.waitForLine("listening"));
        auto appeared = MonotonicTime::now();
        ASSERT_TRUE(eventually([&] { return client->isConnected(); }, 10s));
        // One poll period, with room for a loaded machine.
        EXPECT_LT(MonotonicTime::now() - appeared, 3s);
        EXPECT_EQ(connections, run);
        ASSERT_TRUE(server.waitFor([](const std::string& l) { return l.rfind("start ", 0) == 0; }));
        // The count carries over between runs, so only frames beyond this mark show that the
        // present server is sending.
        int before = frames;
        ASSERT_TRUE(eventually([&] { return frames > before + 5; }));

        // A crash: the socket file stays behind, and nobody answers on it.
        server.kill();
        // Without this wait the next run could take the old connection for a new one.
        ASSERT_TRUE(eventually([&] { return !client->isConnected(); }));
    }
}

// A client that says stop and then ends its process: stopped when it says
// so, and again when it leaves, each time with its name.
TEST_F(CameraSocketProcessTest, AClientThatStopsIsReportedStoppedAndAgainWhenItLeavesWithItsName) {
    auto listener = listen();
    PeerProcess peer(program, {"client", socket.string(), "Video Call", "start", "5"});
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 1; }));

    std::atomic<bool> done{false};
    // Frames need a thread of their own while the test waits for the peer. Until it is joined the
    // checks are EXPECT: an ASSERT would return early and destroy a joinable thread, which
    // terminates the program.
    std::thread frames([&] {
        for (std::uint32_t n = 0; !done; ++n) {
            listener->broadcast(test::numberedFrame(n));
            std::this_thread::sleep_for(33ms);
        }
    });
    EXPECT_TRUE(peer.waitForLine("stopped"));
    EXPECT_TRUE(eventually([&] { return listener->connections().empty(); }));
    done = true;
    frames.join();
    // Leaves time for a surplus stop to arrive, so that the exact count below would catch it.
    std::this_thread::sleep_for(100ms);

    auto events = recorder->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].started);
    // The start notification carries no name, so only the two stops are checked for one; the start
    // supplies the client's UUID to compare.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_FALSE(events[i].started);
        EXPECT_EQ(events[i].client, events[0].client);
        EXPECT_EQ(events[i].processName, "Video Call");
    }
}

class CameraSocketOtherUserTest : public CameraSocketProcessTest {
protected:
    void SetUp() override {
        CameraSocketProcessTest::SetUp();
        if (!test::runningAsRoot()) GTEST_SKIP() << "switching users needs root";
    }
};

TEST_F(CameraSocketOtherUserTest, CannotEvenReachThePrivateSocket) {
    auto listener = listen();
    PeerProcess intruder(program, {"raw", socket.string()}, "nobody");
    // Matches the prefix only, so a different error shows up in the comparison below instead of as
    // a time-out.
    ASSERT_TRUE(intruder.waitFor([](const std::string& l) { return l.rfind("connect-failed", 0) == 0; }));
    EXPECT_EQ(intruder.linesStartingWith("connect-failed"),
              std::vector<std::string>{"connect-failed Permission denied"});
    EXPECT_TRUE(listener->connections().empty());
}

TEST_F(CameraSocketOtherUserTest, IsDroppedByTheServerWhenItGetsThrough) {
    auto listener = listen();
    std::mutex mutex;
    std::size_t largestTable = 0;
    auto watching = listener->connectionsPublisher().sink([&](const UnixSocketListener::Connections& table) {
        std::lock_guard lock(mutex);
        // Keeps the largest size, not the last: tables of 0, 1 and 0 clients would end empty
        // though the intruder had been let in. The lock is needed because tables are announced
        // from the listener's queue.
        largestTable = std::max(largestTable, table.size());
    });
    // Open the way, as a careless setup would; the peer check remains.
    ::chmod(socket.root().c_str(), 0755);
    ::chmod(socket.directory().c_str(), 0755);
    ::chmod(socket.path().c_str(), 0666);

    PeerProcess intruder(program, {"raw", socket.string()}, "nobody");
    ASSERT_TRUE(intruder.waitForLine("connected"));
    // Either outcome ends the wait, so the check after it needs no time of its own and looks only
    // at lines already collected.
    ASSERT_TRUE(intruder.waitFor([](const std::string& l) { return l == "closed" || l == "open"; }));
    EXPECT_TRUE(intruder.waitForLine("closed", 0s));
    listener->broadcast(test::numberedFrame(1));
    std::lock_guard lock(mutex);
    EXPECT_EQ(largestTable, 0u);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CameraSocketOtherUserTest, ItsServerIsRefusedByTheClient) {
    // The other user's own private directory, which root can still enter.
    ::chmod(socket.root().c_str(), 0755);
    std::filesystem::create_directory(socket.directory());
    ::chmod(socket.directory().c_str(), 0700);
    // The server runs as this user and could not enter a 0700 directory that still belonged to
    // root.
    ASSERT_EQ(::chown(socket.directory().c_str(), test::nobodyUserID(), 65534), 0);
    PeerProcess server(program, {"server", socket.string()}, "nobody");
    ASSERT_TRUE(server.waitForLine("listening"));

    auto client = UnixSocketNetworkConnection::make(socket.string(), test::bodyBudget());
    // Latches, so even a brief connection is still seen at the end.
    std::atomic<bool> everConnected{false};
    std::atomic<bool> refused{false};
    CancellableSet watching;
    watching.insert(client->isConnectedPublisher().sink([&](const bool& c) {
        if (c) everConnected = true;
    }));
    // Only a failure with permission_denied counts as the refusal; other states and errors are
    // passed over.
    watching.insert(client->statePublisher().sink([&](const std::optional<NetworkConnectionState>& state) {
        if (state && state->kind() == NetworkConnectionState::Kind::failed &&
            state->error() == std::make_error_code(std::errc::permission_denied))
            refused = true;
    }));
    ASSERT_TRUE(eventually([&] { return refused.load(); }));
    EXPECT_FALSE(everConnected);
    EXPECT_TRUE(server.linesStartingWith("start").empty());
}

}  // namespace
}  // namespace sorven
