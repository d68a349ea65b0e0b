// The application's side of the camera socket, with bare socket clients in
// this process: the client table and when it is announced, start and stop
// notifications, which clients get frames, the bound on what a stalled
// client holds, and the private socket it listens on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <fstream>

#include "CameraSocketTestSupport.h"
#include "kit/core/Log.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/transport/TransportError.h"
#include "support/Recorder.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::numberedFrame;
using test::RawSocketClient;

class UnixSocketListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        listener = UnixSocketListener::make(test::bodyBudget());
        // Tables are announced from the listener's queue, and one can still
        // be on its way while the fixture goes: the sink holds what it writes to.
        announcements = listener->connectionsPublisher().sink(
            [add = tables.adder()](const UnixSocketListener::Connections& table) { add(table); });
        listener->startListening(socket.string());
        ASSERT_TRUE(listener->state());
        ASSERT_EQ(listener->state()->kind(), ListenerState::Kind::ready);
    }

    // Connects a bare client and waits until the listener has it.
    std::shared_ptr<UnixSocketConnection> connect(RawSocketClient& client) {
        auto before = listener->connections();
        EXPECT_EQ(client.connect(socket.string()), 0);
        std::shared_ptr<UnixSocketConnection> added;
        EXPECT_TRUE(eventually([&] {
            for (auto& [uuid, connection] : listener->connections())
                if (!before.count(uuid)) added = connection;
            return added != nullptr;
        }));
        return added;
    }

    std::size_t announcementCount() const { return tables.size(); }

    test::PrivateSocketPath socket;
    test::ScopedDALRecorder recorder;
    std::shared_ptr<UnixSocketListener> listener;
    test::Recorder<UnixSocketListener::Connections> tables;
    Cancellable announcements;
};

TEST_F(UnixSocketListenerTest, ASilentClientIsListedButGetsNoFrames) {
    RawSocketClient client;
    auto connection = connect(client);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->isRunning());
    EXPECT_FALSE(connection->processName());
    EXPECT_EQ(connection->latestCommand(), DALMessage::Command::stop);

    listener->broadcast(numberedFrame(1));
    EXPECT_FALSE(client.receive(300ms));
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(UnixSocketListenerTest, FramesGoOnlyToClientsWhoseLastCommandIsStart) {
    RawSocketClient running, stopped;
    auto runningConnection = connect(running);
    auto stoppedConnection = connect(stopped);
    ASSERT_TRUE(runningConnection && stoppedConnection);
    running.send(DALMessage("Meeting", DALMessage::Command::start));
    stopped.send(DALMessage("Recorder", DALMessage::Command::start));
    stopped.send(DALMessage("Recorder", DALMessage::Command::stop));
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 2 && recorder->count(false) == 1; }));
    EXPECT_TRUE(runningConnection->isRunning());
    EXPECT_FALSE(stoppedConnection->isRunning());
    EXPECT_EQ(stoppedConnection->processName(), "Recorder");

    for (std::uint32_t n = 10; n < 13; ++n) {
        listener->broadcast(numberedFrame(n));
        auto message = running.receive();
        ASSERT_TRUE(message);
        auto* frame = std::get_if<RawHEVCData>(&*message);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->sequenceNumber, n);
        EXPECT_TRUE(test::isNumberedFrame(*frame));
    }
    EXPECT_FALSE(stopped.receive(300ms));

    // Anything but a raw HEVC frame is not for the plug-ins.
    listener->broadcast(SorvenMessage(HEVCData(99, ByteBuffer::copy(std::string_view("x")))));
    listener->broadcast(DALMessage("x", DALMessage::Command::start));
    EXPECT_FALSE(running.receive(300ms));
}

TEST_F(UnixSocketListenerTest, StartAndStopNotifyEachTimeButAnnounceOnlyChanges) {
    RawSocketClient client;
    auto connection = connect(client);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(eventually([&] { return announcementCount() >= 2; }));  // the current table, then the accept
    auto base = announcementCount();

    client.send(DALMessage("Meeting", DALMessage::Command::start));
    client.send(DALMessage("Meeting", DALMessage::Command::start));
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 2; }));
    EXPECT_EQ(announcementCount(), base + 1);
    for (const auto& event : recorder->events()) EXPECT_EQ(event.client, connection->uuid());

    client.send(DALMessage("Meeting", DALMessage::Command::stop));
    ASSERT_TRUE(eventually([&] { return recorder->count(false) == 1; }));
    EXPECT_EQ(recorder->events().back().processName, "Meeting");
    // The table is announced right after the notification, on the listener's queue.
    EXPECT_TRUE(eventually([&] { return announcementCount() == base + 2; }));

    // Without a name, the fields and the table change but nobody is told.
    client.send(DALMessage("", DALMessage::Command::start));
    ASSERT_TRUE(eventually([&] { return connection->isRunning(); }));
    EXPECT_EQ(connection->processName(), "");
    EXPECT_EQ(recorder->events().size(), 3u);
    EXPECT_TRUE(eventually([&] { return announcementCount() == base + 3; }));
}

TEST_F(UnixSocketListenerTest, OnlyChangedFrameRatesAreAnnounced) {
    RawSocketClient client;
    auto connection = connect(client);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(eventually([&] { return announcementCount() >= 2; }));
    auto base = announcementCount();

    client.send(DALStatsMessage(30, 29));
    ASSERT_TRUE(eventually([&] { return connection->outputFPS() == 29; }));
    client.send(DALStatsMessage(30, 29));
    client.send(DALStatsMessage(30, 30));
    ASSERT_TRUE(eventually([&] { return connection->outputFPS() == 30; }));
    EXPECT_EQ(connection->inputFPS(), 30);
    EXPECT_TRUE(eventually([&] { return announcementCount() == base + 2; }));
    EXPECT_EQ(announcementCount(), base + 2);
}

// Going away is a stop, reported once per client (a failure is reported
// cancelled as well), and also for a client that said stop before.
TEST_F(UnixSocketListenerTest, AClientThatGoesAwayIsRemovedAndReportedStoppedAsItLeaves) {
    enum class Ending { close, stopThenClose, fail };
    struct Case {
        const char* name;
        Ending ending;
        std::size_t stops;
    };
    const Case cases[] = {
        {"closes without a word", Ending::close, 1},
        {"says stop, then closes", Ending::stopThenClose, 2},
        {"fails (announces a body beyond the bound)", Ending::fail, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = recorder->count(false);
        RawSocketClient client;
        auto connection = connect(client);
        ASSERT_TRUE(connection);
        client.send(DALMessage("Meeting", DALMessage::Command::start));
        if (c.ending == Ending::stopThenClose) client.send(DALMessage("Meeting", DALMessage::Command::stop));
        ASSERT_TRUE(eventually([&] { return connection->processName() == "Meeting"; }));
        if (c.ending == Ending::fail) {
            auto header = TLVFramingProtocol::makeHeader(5, TLVFramingProtocol::maximumBodyLength + 1);
            ASSERT_EQ(::send(client.fd(), header.data(), header.size(), MSG_NOSIGNAL), 8);
        } else {
            client.close();
        }
        ASSERT_TRUE(eventually([&] { return listener->connections().empty(); }));
        // Whatever the socket reports after its removal must not count again.
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(recorder->count(false), before + c.stops);
        auto stop = recorder->events().back();
        EXPECT_FALSE(stop.started);
        EXPECT_EQ(stop.client, connection->uuid());
        EXPECT_EQ(stop.processName, "Meeting");
    }
}

TEST_F(UnixSocketListenerTest, AStalledClientHoldsABoundedBacklogAndDelaysNobody) {
    RawSocketClient stalled, healthy;
    auto stalledConnection = connect(stalled);
    ASSERT_TRUE(stalledConnection);
    ASSERT_TRUE(connect(healthy));
    stalled.send(DALMessage("Stalled", DALMessage::Command::start));
    healthy.send(DALMessage("Healthy", DALMessage::Command::start));
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 2; }));

    // Forty frames of 1 MiB: far more than the kernel holds for the stalled
    // client, so the rest of what it is offered waits or is dropped.
    constexpr std::size_t frameSize = 1 << 20;
    constexpr std::uint32_t frames = 40;
    for (std::uint32_t n = 0; n < frames; ++n) {
        listener->broadcast(numberedFrame(n, frameSize));
        auto message = healthy.receive();
        ASSERT_TRUE(message) << n;
        EXPECT_EQ(std::get<RawHEVCData>(*message).sequenceNumber, n);
        EXPECT_TRUE(test::isNumberedFrame(std::get<RawHEVCData>(*message))) << n;
        EXPECT_LE(stalledConnection->pendingByteCount(), UnixSocketConnection::maximumPendingBytes);
    }
    const std::size_t held = UnixSocketConnection::maximumPendingBytes / (frameSize + 5);
    EXPECT_TRUE(eventually([&] { return stalledConnection->pendingFrameCount() == held; }));
    EXPECT_GT(stalledConnection->droppedFrameCount(), 0u);

    // Once it reads, it gets what the kernel took and what waited, in order
    // and whole: the bodies that waited were not packed over by the frames
    // sent meanwhile. Every frame it was offered either reaches it or was
    // dropped.
    std::vector<std::uint32_t> numbers;
    EXPECT_TRUE(eventually([&] {
        while (auto message = stalled.receive(50ms)) {
            const auto& frame = std::get<RawHEVCData>(*message);
            EXPECT_TRUE(test::isNumberedFrame(frame)) << frame.sequenceNumber;
            EXPECT_TRUE(numbers.empty() || frame.sequenceNumber > numbers.back()) << frame.sequenceNumber;
            numbers.push_back(frame.sequenceNumber);
        }
        return stalledConnection->droppedFrameCount() + numbers.size() == frames;
    }));
    EXPECT_GE(numbers.size(), held);
    EXPECT_EQ(stalledConnection->pendingFrameCount(), 0u);

    // When it goes away, what it held goes with it.
    listener->broadcast(numberedFrame(frames, frameSize));
    stalled.close();
    EXPECT_TRUE(eventually([&] { return listener->connections().size() == 1; }));
    EXPECT_TRUE(eventually([&] { return stalledConnection->pendingByteCount() == 0; }));
}

TEST_F(UnixSocketListenerTest, ListensOnAPrivateSocketOfThisUser) {
    struct stat info {};
    ASSERT_EQ(::lstat(socket.string().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(socket.directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(UnixSocketListenerTest, ListeningAgainReplacesTheSocketLeftBehind) {
    std::vector<ListenerState::Kind> states;
    auto watching = listener->statePublisher().sink([&](const std::optional<ListenerState>& s) {
        if (s) states.push_back(s->kind());
    });
    // The socket of the listener before is this user's: it is taken over.
    listener->startListening(socket.string());
    EXPECT_EQ(states, (std::vector{ListenerState::Kind::ready, ListenerState::Kind::cancelled,
                                   ListenerState::Kind::setup, ListenerState::Kind::ready}));
    RawSocketClient client;
    EXPECT_TRUE(connect(client));
}

// Each client's queues carry its UUID, as the application's other queues
// carry their component's name.
TEST_F(UnixSocketListenerTest, AClientsQueuesAreNamedAfterIt) {
    RawSocketClient client;
    auto connection = connect(client);
    ASSERT_TRUE(connection);
    const auto uuid = uuidToString(connection->uuid());
    EXPECT_EQ(connection->connectionQueue().label(), "co.sorven.UnixSocketConnection." + uuid);
    EXPECT_EQ(connection->sendQueue().label(), "co.sorven.UnixSocketConnection.receive." + uuid);
}

bool closedByPeer(int fd, Duration timeout = 5s) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count())) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// Clients are bounded in number (one more is closed as it arrives) and in
// the process name they report (cut at a character boundary).
TEST_F(UnixSocketListenerTest, ClientsAreBoundedInNumberAndInTheirNamesLength) {
    std::vector<std::unique_ptr<RawSocketClient>> clients;
    for (std::size_t i = 0; i < UnixSocketListener::maximumClients; ++i) {
        clients.push_back(std::make_unique<RawSocketClient>());
        ASSERT_TRUE(connect(*clients.back()));
    }
    RawSocketClient oneTooMany;
    ASSERT_EQ(oneTooMany.connect(socket.string()), 0);
    EXPECT_TRUE(closedByPeer(oneTooMany.fd()));
    EXPECT_EQ(listener->connections().size(), UnixSocketListener::maximumClients);

    clients.pop_back();
    ASSERT_TRUE(eventually([&] { return listener->connections().size() == UnixSocketListener::maximumClients - 1; }));
    RawSocketClient named;
    auto connection = connect(named);
    ASSERT_TRUE(connection);
    // 255 ASCII bytes and a two-byte character across the bound.
    const std::string name = std::string(255, 'a') + "\xC3\xA9" + std::string(100, 'b');
    named.send(DALMessage(name, DALMessage::Command::start));
    ASSERT_TRUE(eventually([&] { return connection->processName().has_value(); }));
    EXPECT_EQ(*connection->processName(), std::string(255, 'a'));
}

// A socket another listener still accepts on is never taken over: the
// second fails and the first keeps serving. Stopping removes the socket.
TEST_F(UnixSocketListenerTest, ALiveSocketIsLeftToItsListenerWhichRemovesItWhenItStops) {
    auto second = UnixSocketListener::make(test::bodyBudget());
    second->startListening(socket.string());
    ASSERT_TRUE(second->state());
    EXPECT_EQ(second->state()->kind(), ListenerState::Kind::failed);
    EXPECT_EQ(second->state()->error(), make_error_code(TransportError::socketInUse));
    // The second one's look at the socket reached the first as a client that
    // leaves at once; the client that stays names itself.
    RawSocketClient client;
    ASSERT_EQ(client.connect(socket.string()), 0);
    client.send(DALMessage("Keeper", DALMessage::Command::start));
    auto onlyTheKeeper = [&] {
        auto all = listener->connections();
        return all.size() == 1 && all.begin()->second->processName() == "Keeper";
    };
    ASSERT_TRUE(eventually(onlyTheKeeper));

    listener->stopListening();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket.string())));
    EXPECT_EQ(listener->state()->kind(), ListenerState::Kind::cancelled);
    // The client already connected stays.
    EXPECT_TRUE(onlyTheKeeper());
}

TEST(UnixSocketListenerSafety, RefusesPlacesItCannotTrust) {
    test::configureConstantsForTests();
    test::TempDir dir;
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::error) errors.push_back(e.message);
    });

    struct Case {
        const char* name;
        std::function<std::filesystem::path()> prepare;
    };
    const Case cases[] = {
        {"a directory others can enter",
         [&] {
             std::filesystem::create_directory(dir / "open");
             ::chmod((dir / "open").c_str(), 0755);
             return dir / "open" / "socket";
         }},
        {"a symbolic link in place of the directory",
         [&] {
             std::filesystem::create_directory(dir / "real");
             ::chmod((dir / "real").c_str(), 0700);
             std::filesystem::create_directory_symlink(dir / "real", dir / "link");
             return dir / "link" / "socket";
         }},
        {"a file that is not a socket at the path",
         [&] {
             std::filesystem::create_directory(dir / "private");
             ::chmod((dir / "private").c_str(), 0700);
             std::ofstream(dir / "private" / "socket") << "keep me";
             return dir / "private" / "socket";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = c.prepare();
        auto listener = UnixSocketListener::make(test::bodyBudget());
        auto errorsBefore = errors.size();
        listener->startListening(path.string());
        ASSERT_TRUE(listener->state());
        EXPECT_EQ(listener->state()->kind(), ListenerState::Kind::failed);
        EXPECT_EQ(errors.size(), errorsBefore + 1);
    }
    // Nothing that was there is removed.
    std::ifstream kept(dir / "private" / "socket");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace sorven
