// The broadcaster's states without a working server: status events, the
// stream key check, refused and forbidden URLs, durations.
#include <gtest/gtest.h>
#include <poll.h>

#include "BroadcastTestSupport.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/broadcast/ProgramPictureHandOff.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Keeps each value that isBroadcasting delivers, in order, from the moment of construction. The
// callback holds this object's address and fills its vector, so a Recorded has to stay where it
// was built and must not outlive its use by the subscription.
struct Recorded {
    std::mutex mutex;
    std::vector<bool> values;
    // Declared last so that it is destroyed first, while the vector and mutex its callback uses
    // still exist.
    Cancellable subscription;

    explicit Recorded(Broadcaster& b) {
        // Subscribing delivers the current value at once, so every recording starts with the
        // initial false and the tests count from there.
        subscription = b.isBroadcasting.publisher().sink([this](const bool& v) {
            std::lock_guard lock(mutex);
            values.push_back(v);
        });
    }
    std::vector<bool> get() {
        // The copy is made under the lock, so a test can compare it while further values arrive.
        std::lock_guard lock(mutex);
        return values;
    }
};

// The URL and key are handed over as closures over copies, so the broadcaster asks for them when
// it needs them. No key with an empty failure means none is stored; no key with a failure text
// means the lookup itself failed.
Broadcaster::Sources sources(std::string url, std::optional<std::string> key, const Clock& clock = HostClock::shared(),
                             std::string failure = {}) {
    return {[url] { return url; }, [key, failure] { return Keychain::Lookup{key, failure}; }, clock, true};
}

TEST(BroadcasterTest, StatusEventsChangeBroadcastingOnlyForTheConnectionCodes) {
    test::configureConstantsForTests();
    struct Case {
        nlohmann::json data;
        std::vector<bool> delivered;  // after the initial false
        const char* logged;           // the debug line, or nullptr for none
    };
    // Closed expects a second false after the initial one, because repeated values are published
    // too and not merged. Data that is no object, or whose code is missing or not a string, must
    // neither publish nor log.
    const std::vector<Case> cases = {
        {{{"code", "NetConnection.Connect.Success"}}, {true}, "RTMP status: NetConnection.Connect.Success"},
        {{{"code", "NetConnection.Connect.Failed"}}, {false}, "RTMP status: NetConnection.Connect.Failed"},
        {{{"code", "NetConnection.Connect.Closed"}}, {false}, "RTMP status: NetConnection.Connect.Closed"},
        {{{"code", "NetStream.Publish.Start"}, {"level", "status"}}, {}, "RTMP status: NetStream.Publish.Start"},
        {{{"code", 7}}, {}, nullptr},
        {{{"level", "status"}}, {}, nullptr},
        {nlohmann::json::array({"code", "NetConnection.Connect.Success"}), {}, nullptr},
        {"NetConnection.Connect.Success", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump());
        // A new broadcaster for each case, so the true of one case cannot become the initial value
        // of the next.
        Broadcaster broadcaster(sources("", std::nullopt));
        Recorded recorded(broadcaster);
        test::LogWatch log;
        // The handler is called directly and the values are read with no wait, so it has to
        // deliver before it returns.
        broadcaster.rtmpStatusHandler({c.data});
        std::vector<bool> expected{false};
        expected.insert(expected.end(), c.delivered.begin(), c.delivered.end());
        EXPECT_EQ(recorded.get(), expected);
        if (c.logged)
            EXPECT_TRUE(log.contains(Log::Level::debug, c.logged));
        else
            EXPECT_FALSE(log.mentions("RTMP status"));
    }
}

// A listener on loopback that counts the connections it was offered.
class CountingListener {
public:
    // The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
    // then reads back which, so parallel runs do not collide.
    CountingListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~CountingListener() { ::close(fd_); }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
    // Nothing is ever accepted: the kernel completes the handshake into the listen queue, and that
    // alone makes the socket readable. A connection ends the wait early, while its absence costs
    // the full time.
    bool offered(std::chrono::milliseconds within) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(BroadcasterTest, AMissingUnreadableOrEmptyKeyIsSaidInWordsAndNothingConnects) {
    test::configureConstantsForTests();
    struct Case {
        std::optional<std::string> key;
        std::string failure;  // why the keychain could not read it
        std::string said;
    };
    const Case cases[] = {
        {std::nullopt, "", "There is no stream key: enter the key your stream service gave you."},
        {std::nullopt, "the keyring is locked",
         "The stream key could not be read from the keychain: the keyring is locked"},
        {"", "", "The stream key is empty: enter the key your stream service gave you."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        CountingListener server;
        Broadcaster broadcaster(sources(server.url(), c.key, HostClock::shared(), c.failure));
        Recorded recorded(broadcaster);
        // What the refusal says when its false arrives: the sheet reads it then.
        std::mutex mutex;
        std::vector<std::string> saidWithFalse;
        // dropFirst skips the value delivered on subscribing, leaving one entry per refusal. The
        // text must therefore be set before false is published, and startRefusal must be callable
        // from inside that delivery.
        auto reading = broadcaster.isBroadcasting.publisher().dropFirst().sink([&](const bool&) {
            std::lock_guard lock(mutex);
            saidWithFalse.push_back(broadcaster.startRefusal());
        });
        test::LogWatch log;
        broadcaster.startStream();
        // Idle comes first, so the log and the listener are looked at only after the attempt has
        // run its course.
        EXPECT_TRUE(broadcaster.waitUntilIdle(10s));
        EXPECT_TRUE(log.contains(Log::Level::error, c.said));
        EXPECT_FALSE(server.offered(500ms)) << "the broadcaster connected without a key";
        // One false from subscribing and one from the refusal.
        EXPECT_EQ(recorded.get(), (std::vector<bool>{false, false}));
        // Not a once-only error: a second try says it again.
        broadcaster.startStream();
        EXPECT_TRUE(broadcaster.waitUntilIdle(10s));
        int count = 0;
        // Adds 1 for each entry that equals the sentence exactly. The watch has covered both
        // starts, hence 2.
        for (const auto& e : log.entries()) count += e.message == c.said;
        EXPECT_EQ(count, 2);
        std::lock_guard lock(mutex);
        EXPECT_EQ(saidWithFalse, (std::vector<std::string>{c.said, c.said}));
    }
}

TEST(BroadcasterTest, AKeyNoStreamNameCanCarryIsRefusedInWordsAndNothingConnects) {
    test::configureConstantsForTests();
    // The last key needs its explicit length of 5: built from the literal alone it would stop at
    // the zero byte and become the valid key "nul".
    for (const std::string& key : std::vector<std::string>{"pasted-with\n", "tab\tinside", "bell\x07", "not-utf8-\xff",
                                                           std::string("nul\0x", 5)}) {
        // Printed in escaped form, since the raw key holds control bytes.
        SCOPED_TRACE(::testing::PrintToString(key));
        CountingListener server;
        Broadcaster broadcaster(sources(server.url(), key));
        Recorded recorded(broadcaster);
        test::LogWatch log;
        broadcaster.startStream();
        EXPECT_TRUE(broadcaster.waitUntilIdle(10s));
        // The beginning and the end must match in the same error entry; the words between them
        // name the reason and differ by key.
        bool said = false;
        for (const auto& e : log.entries())
            said |= e.level == Log::Level::error && e.message.starts_with("The stream cannot start: the stream key ") &&
                    e.message.ends_with("enter it again");
        EXPECT_TRUE(said);
        EXPECT_FALSE(server.offered(500ms)) << "the broadcaster connected with a key it cannot send";
        EXPECT_EQ(recorded.get(), (std::vector<bool>{false, false}));
        EXPECT_FALSE(log.mentions(key));
    }
}

TEST(BroadcasterTest, RefusedAndForbiddenURLsFailWithoutTouchingAnythingElse) {
    test::configureConstantsForTests();
    test::TempDir dir;
    // The directory exists so that a write into it could succeed; otherwise the missing file
    // checked below would prove nothing.
    std::filesystem::create_directories(dir / "out");
    // The process id makes the key distinctive, so finding it in a log line means a leak and not a
    // chance match.
    const std::string key = "k3y-" + std::to_string(::getpid());
    const std::vector<std::string> urls = {
        "rtmp://127.0.0.1:" + std::to_string(test::unusedPort()) + "/live",
        "",
        (dir / "out").string(),
        "file://" + (dir / "out").string(),
        "tcp://127.0.0.1:" + std::to_string(test::unusedPort()),
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        Broadcaster broadcaster(sources(url, key));
        Recorded recorded(broadcaster);
        test::LogWatch log;
        broadcaster.startStream();
        // The failure arrives asynchronously as the second value, after the initial false.
        ASSERT_TRUE(test::eventually([&] { return recorded.get().size() == 2; }, 20s));
        EXPECT_EQ(recorded.get(), (std::vector<bool>{false, false}));
        EXPECT_TRUE(log.contains(Log::Level::debug, "RTMP status: NetConnection.Connect.Failed"));
        // This is where a file would appear if a local path were opened with the key as its stream
        // name.
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / key));
        // The key is a secret: no log line (FFmpeg's included) carries it.
        EXPECT_FALSE(log.mentions(key));
    }
}

TEST(BroadcasterTest, EndStreamMeasuresFromTheKeptStart) {
    test::configureConstantsForTests();
    // Declared before the broadcaster that reads it, so it outlives it.
    VirtualClock clock(Instant{std::chrono::seconds(100)});
    Broadcaster broadcaster(sources("", std::string("key"), clock));
    // Without a start the result is zero or less than a millisecond below it, never a span counted
    // from some distant epoch.
    const double beforeAnyStart = broadcaster.endStream();
    EXPECT_LE(beforeAnyStart, 0.0);
    EXPECT_GT(beforeAnyStart, -0.001);

    broadcaster.startStream();
    // The clock moves right after startStream with no wait, so the start has to be taken within
    // that call, even though the empty URL cannot connect.
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(broadcaster.endStream(), 1.5);
    clock.advance(250ms);
    // Ending does not clear or move the start: from 100 s to 101.75 s is 1.75, not the 0.25 since
    // the previous end.
    EXPECT_DOUBLE_EQ(broadcaster.endStream(), 1.75);
}

TEST(BroadcasterTest, ProgramPicturesAreHandedOnOnlyWhileBroadcasting) {
    test::configureConstantsForTests();
    Broadcaster broadcaster(sources("", std::nullopt));
    const auto picture = test::numberedPicture(1, MediaTime::make(0, 30), 64, 64);
    auto appended = [&] { return broadcaster.rtmpStream().statistics().videoAppended; };

    appendProgramPicture(std::nullopt, broadcaster);
    appendProgramPicture(picture, broadcaster);
    EXPECT_EQ(appended(), 0u);

    // Set by hand with no connection, which shows that the flag alone opens the way to the stream.
    broadcaster.isBroadcasting = true;
    appendProgramPicture(std::nullopt, broadcaster);
    appendProgramPicture(picture, broadcaster);
    // Two calls but one picture: an absent picture adds nothing even while broadcasting.
    EXPECT_EQ(appended(), 1u);

    broadcaster.isBroadcasting = false;
    appendProgramPicture(picture, broadcaster);
    // The count stays at 1, as the flag is read anew for each picture.
    EXPECT_EQ(appended(), 1u);
}

}  // namespace
}  // namespace sorven
