// The camera plug-in's client against the real listener in this process:
// polling for the socket, the plug-in's start and stop sequence, frames in
// order, sends that find no connection, and paths no socket address holds.
#include <gtest/gtest.h>

#include <mutex>

#include "CameraSocketTestSupport.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Drives the camera client and listener over a socket path private to each test. Results arrive
// through callbacks and publisher sinks, so the tests store them under a mutex or in an atomic and
// poll with eventually until the expected state shows. The fixture supplies the path, the
// notifications a listener is made from, and a recorder that turns the starts and stops heard on
// the application side into events to count.
class UnixSocketNetworkConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    test::PrivateSocketPath socket;
    test::CameraSocketNotifications notifications;
    // Built from the center above, so it must stay declared after notifications; members are
    // destroyed in reverse, which ends the recorder first.
    test::ScopedDALRecorder recorder{notifications.center()};
};

TEST_F(UnixSocketNetworkConnectionTest, ASendWithoutAConnectionCompletesWithNoConnection) {
    auto client = UnixSocketNetworkConnection::make(socket.string(), test::bodyBudget());
    std::mutex mutex;
    std::vector<std::optional<NetworkError>> results;
    client->send(DALMessage("Meeting", DALMessage::Command::stop), [&](const std::optional<NetworkError>& error) {
        std::lock_guard lock(mutex);
        results.push_back(error);
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !results.empty();
    }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->kind(), NetworkError::Kind::noConnection);
}

TEST_F(UnixSocketNetworkConnectionTest, PollsEverySecondUntilTheSocketAppearsThenGoesQuiet) {
    auto client = UnixSocketNetworkConnection::make(socket.string(), test::bodyBudget());
    std::mutex mutex;
    std::vector<std::pair<Instant, bool>> retrying;
    auto watching = client->isRetryingPublisher().sink([&](const bool& value) {
        std::lock_guard lock(mutex);
        retrying.emplace_back(MonotonicTime::now(), value);
    });
    // Copies under the lock, so checks work on a fixed list while the sink may still append.
    auto snapshot = [&] {
        std::lock_guard lock(mutex);
        return retrying;
    };

    // No socket file: the poll ticks (true, then false) but never attempts.
    ASSERT_TRUE(eventually([&] { return snapshot().size() >= 5; }, 5s));
    EXPECT_FALSE(client->state());
    auto ticks = snapshot();
    EXPECT_FALSE(ticks[0].second);  // the current value
    // Entry 0 is the initial value, so ticks start at odd indices: five entries give the pairs
    // (1,2) and (3,4). The bound skips a trailing true whose false has not arrived yet.
    for (std::size_t i = 1; i + 1 < ticks.size(); i += 2) {
        EXPECT_TRUE(ticks[i].second);
        EXPECT_FALSE(ticks[i + 1].second);
    }
    // Entries 1 and 3 open two successive ticks; 900ms allows some jitter below the one-second
    // period.
    EXPECT_GE(ticks[3].first - ticks[1].first, 900ms);

    auto listener = notifications.makeListener();
    listener->startListening(socket.string());
    ASSERT_TRUE(eventually([&] { return client->isConnected(); }, 5s));
    ASSERT_TRUE(eventually([&] { return listener->connections().size() == 1; }));

    // Connected: at most the tick already under way is still heard.
    auto heard = snapshot().size();
    // Spans two full periods: a poll still running would add at least four entries, two per tick,
    // and break the limit of two.
    std::this_thread::sleep_for(2500ms);
    EXPECT_LE(snapshot().size(), heard + 2);  // the tick under way, at most
    EXPECT_TRUE(client->isConnected());
}

TEST_F(UnixSocketNetworkConnectionTest, ThePlugInsStartFramesAndStopSequence) {
    auto listener = notifications.makeListener();
    listener->startListening(socket.string());
    auto client = UnixSocketNetworkConnection::make(socket.string(), test::bodyBudget());
    // The callbacks hold the client weakly, so they don't keep it alive past the reset at the end.
    std::weak_ptr<UnixSocketNetworkConnection> weak = client;

    std::mutex mutex;
    std::vector<std::uint32_t> frames;
    CancellableSet subscriptions;
    subscriptions.insert(client->isConnectedPublisher().sink([weak](const bool& connected) {
        if (auto c = weak.lock(); c && connected) c->send(DALMessage("Meeting", DALMessage::Command::start));
    }));
    subscriptions.insert(client->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& message) {
        if (!message) return;
        if (auto* frame = std::get_if<RawHEVCData>(&*message)) {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(test::isNumberedFrame(*frame));
            frames.push_back(frame->sequenceNumber);
        }
    }));
    // Hearing the start proves the link works before the first frame is broadcast.
    ASSERT_TRUE(eventually([&] { return recorder->count(true) == 1; }, 5s));

    for (std::uint32_t n = 0; n < 30; ++n) {
        listener->broadcast(test::numberedFrame(n, 20'000));
        // Waits for each frame before sending the next, so a lost frame fails at its own number.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return frames.size() == n + 1;
        }));
    }
    {
        std::lock_guard lock(mutex);
        for (std::uint32_t n = 0; n < 30; ++n) EXPECT_EQ(frames[n], n);
    }

    // Stop, then close the sending direction once the stop is handed over,
    // then let the client go: the application hears the stop, and the
    // client's leaving as a stop again.
    std::atomic<bool> handedOver{false};
    // Cancelling inside the completion keeps the close behind the stop. The flag is set last, so
    // waiting for it also covers the cancel.
    client->send(DALMessage("Meeting", DALMessage::Command::stop), [&, weak](const std::optional<NetworkError>& error) {
        EXPECT_FALSE(error);
        if (auto c = weak.lock()) c->cancel();
        handedOver = true;
    });
    ASSERT_TRUE(eventually([&] { return handedOver.load(); }));
    subscriptions.cancelAll();
    client.reset();
    ASSERT_TRUE(eventually([&] { return listener->connections().empty(); }));
    // One stop comes from the message, the other from the client leaving; both must carry the name
    // Meeting, though leaving sends no message of its own.
    ASSERT_TRUE(eventually([&] { return recorder->count(false) == 2u; }));
    for (const auto& event : recorder->events()) {
        if (event.started) continue;
        EXPECT_EQ(event.processName, "Meeting");
    }
}

TEST(UnixSocketPathLength, APathTooLongForASocketAddressFailsOnBothSides) {
    test::configureConstantsForTests();
    // 5 + 120 + 17 = 142 characters, more than the 108 bytes Linux gives a socket address path.
    const std::string path = "/tmp/" + std::string(120, 'x') + "/co.sorven.socket";

    test::CameraSocketNotifications notifications;
    auto listener = notifications.makeListener();
    listener->startListening(path);
    // Read without waiting: the listener must have recorded its failure by the time startListening
    // returns.
    ASSERT_TRUE(listener->state());
    EXPECT_EQ(listener->state()->error(), std::make_error_code(std::errc::filename_too_long));

    auto client = UnixSocketNetworkConnection::make(path, test::bodyBudget());
    std::atomic<bool> failed{false};
    // Subscribed before start so the failure can't be missed; the flag stays set even if the state
    // changes afterwards.
    auto watching = client->statePublisher().sink([&](const std::optional<NetworkConnectionState>& state) {
        if (state && state->error() == std::make_error_code(std::errc::filename_too_long)) failed = true;
    });
    // Started by hand, because polling makes no attempt while no socket file exists.
    client->start();
    EXPECT_TRUE(test::eventually([&] { return failed.load(); }));
}

}  // namespace
}  // namespace sorven
