// The Qt side of the shell that decides on outside input: the single-instance
// socket's folder and messages, and the update feed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "ShellTestSupport.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UpdateFeed.h"

namespace sorven::shell {
namespace {

// Runs the single-instance socket and the update feed check inside one process. A test starts one
// SingleInstance as primary, then reaches it through a QLocalSocket, raw descriptors or a second
// SingleInstance on a thread, while QTest::qWaitFor runs the events the first one needs to answer.
// The fixture sets XDG_RUNTIME_DIR before a socket path is asked for, so each of its tests has its
// own socket under a temporary folder of mode 0700. The feed test uses no socket, only literal XML
// and URLs.
class SingleInstanceTest : public testing::Test {
protected:
    SingleInstanceTest() {
        ::chmod(runtime.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    test::TempDir runtime;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsOverAndOnlyWellFormedMessagesCount) {
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.failure().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // A message that claims more than the limit is dropped unread.
    QLocalSocket hostile;
    hostile.connectToServer(*SingleInstance::socketPath());
    ASSERT_TRUE(hostile.waitForConnected(2000));
    // Four bytes of big-endian length come before the body. They claim one byte more than the
    // limit while only 64 bytes follow, so the disconnect must come from the claimed length, not
    // from the amount received.
    QByteArray huge(4, '\0');
    qToBigEndian<qint32>(SingleInstance::maximumMessageBytes + 1, huge.data());
    hostile.write(huge + QByteArray(64, 'x'));
    hostile.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostile.state() == QLocalSocket::UnconnectedState; }, 5000));

    // The second launch blocks while the first answers, so it runs on a thread.
    std::atomic<int> role{-1};
    std::thread second([&] {
        SingleInstance later;
        role = static_cast<int>(later.start({"/library/Other.sorven", "sorven://scenePack?id=42"}));
    });
    // -1 marks a launch that has not returned. Joining before this wait would stop the events that
    // let the first instance answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return role >= 0; }, 10000));
    second.join();
    EXPECT_EQ(role, static_cast<int>(SingleInstance::Role::forwarded));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{"/library/Other.sorven", "sorven://scenePack?id=42"}));

    // Only a JSON array made up of strings decodes: one number rejects the whole message instead
    // of being skipped, and so does an object at the top.
    EXPECT_EQ(SingleInstance::decode(R"(["a", 1])"), std::nullopt);
    EXPECT_EQ(SingleInstance::decode(R"({"a": "b"})"), std::nullopt);
}

// A socket of this process connected to the instance's, or -1.
int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, because memcpy below does not bring the path's terminating null byte with it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The listener closed this connection cleanly (the peer reads the end of
// the stream), rather than resetting it or leaving it waiting.
bool closedByListener(int fd) {
    pollfd p{fd, POLLIN, 0};
    // The timeout of 0 makes this a snapshot that never blocks, so callers that expect a close
    // repeat it in qWaitFor. poll also wakes for data and resets; recv tells them apart, with 0
    // for the end of the stream, 1 for data and -1 for an error.
    if (::poll(&p, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A later launch run on a thread (it blocks while the first answers): its role.
SingleInstance::Role launchWith(const QStringList& arguments) {
    std::atomic<int> role{-1};
    std::thread second([&] {
        SingleInstance later;
        role = static_cast<int>(later.start(arguments));
    });
    // Its own timeouts end it; the wait only runs this thread's events meanwhile.
    (void)QTest::qWaitFor([&] { return role >= 0; }, 60000);
    // Returns only once the lambda has stored the role, so the value read next is not the initial
    // -1 even if the wait ran out.
    second.join();
    return static_cast<SingleInstance::Role>(role.load());
}

TEST_F(SingleInstanceTest, WithNoDescriptorLeftPendingPeersAreClosedAndTheListenerStays) {
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.failure().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const QString path = *SingleInstance::socketPath();

    // The limit holds for the whole process, so it is saved here and put back before the later
    // launch needs descriptors of its own.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit usual = saved;
    // Keeps the filling loop below short: a soft limit of 4096 becomes 1024, while one of 512
    // stays 512.
    usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    // The peers' sockets come first: connecting them takes no descriptor.
    std::vector<int> peers(20);
    for (int& fd : peers) ASSERT_GE(fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), 0);
    std::vector<int> filler;
    // Copies stderr until fcntl fails. The EMFILE check shows that the descriptor limit ended the
    // loop, so the listener has none left to accept with.
    for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) filler.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.toLocal8Bit().constData());
    for (int fd : peers) EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

    // The filler stays open during this wait, so the peers have to be closed while descriptors are
    // still short. The result is kept and checked only after the clean-up, so a failure cannot
    // leave the process without descriptors.
    const bool allClosed = QTest::qWaitFor(
        [&] { return std::all_of(peers.begin(), peers.end(), [](int fd) { return closedByListener(fd); }); }, 30000);
    for (int fd : filler) ::close(fd);
    for (int fd : peers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(allClosed) << "peers that arrived while no descriptor was free were left waiting or reset";

    EXPECT_TRUE(QFileInfo::exists(path)) << "the socket was removed";
    // Being forwarded, not primary, shows that the first instance still listens and answers.
    EXPECT_EQ(launchWith({"sorven://scenePack?id=7"}), SingleInstance::Role::forwarded);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toStringList(), QStringList{"sorven://scenePack?id=7"});
}

TEST_F(SingleInstanceTest, IdlePeersBeyondTheCapAreClosedOldestFirstAndEachOnlyWaitsItsDeadline) {
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.failure().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const QString path = *SingleInstance::socketPath();

    std::vector<int> idle;
    // Four more than the cap: with a cap of N, connections N to N+3 push out 0 to 3, and the count
    // stays at N.
    for (int i = 0; i < SingleInstance::maximumConnections + 4; ++i) {
        idle.push_back(connectTo(path));
        ASSERT_GE(idle.back(), 0);
        // One at a time, so that which is oldest is known.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return first.connectionCount() == std::min(i + 1, SingleInstance::maximumConnections); }, 10000));
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(QTest::qWaitFor([&] { return closedByListener(idle[i]); }, 10000)) << i;
    // The newer peers must still be open. This has to run before their own deadlines pass, as they
    // would then be closed as well.
    for (int i = 4; i < static_cast<int>(idle.size()); ++i) EXPECT_FALSE(closedByListener(idle[i])) << i;

    // With every place taken by idle peers, a launch still gets through.
    EXPECT_EQ(launchWith({"/library/Other.sorven"}), SingleInstance::Role::forwarded);
    EXPECT_EQ(received.count(), 1);

    // No peer is held past its deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.connectionCount() == 0; }, 30000));
    for (int fd : idle) {
        // The end of a stream can be read repeatedly, so the first four, already seen closed, pass
        // again.
        EXPECT_TRUE(closedByListener(fd));
        ::close(fd);
    }
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
    const auto folder = runtime.path() / "sorven";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    QString why;
    // Mode 0755 lets other users enter, so there is no path and the reason goes into why. start()
    // then reports alone instead of becoming primary.
    EXPECT_EQ(SingleInstance::socketPath(&why), std::nullopt);
    EXPECT_TRUE(why.contains("not a private folder"));
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), SingleInstance::Role::alone);
}

TEST(UpdateFeedTest, TheNewestVersionOfTheFeedIsComparedWithTheRunningOne) {
    // The two items carry their version in different places, one as an attribute of the enclosure
    // and one as an element. The newest is not the first, and as plain text 1.10 would sort below
    // 1.2.0; compared part by part, 10 beats 2.
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss xmlns:u="urn:updates" version="2.0"><channel><title>Sorven</title>
  <item><title>1.2</title><enclosure url="https://x/1.2.tar" u:shortVersionString="1.2.0"/></item>
  <item><title>1.10</title><u:shortVersionString>1.10</u:shortVersionString></item>
</channel></rss>)";
    struct Case {
        const char* running;
        const char* newer;
    };
    // An empty newer means there is nothing to offer: 1.10 equals the feed's newest and 2.0 is
    // ahead of it, while 1.9.9 is behind because 10 is more than 9.
    for (const Case& c : {Case{"1.9.9", "1.10"}, Case{"1.10", ""}, Case{"2.0", ""}}) {
        const auto outcome = UpdateFeed::evaluate(feed, c.running);
        EXPECT_TRUE(outcome.ok) << c.running;
        EXPECT_EQ(outcome.newerVersion, c.newer) << c.running;
    }
    // Broken XML clears ok, which keeps it apart from a readable feed with nothing newer, where ok
    // is true and newerVersion is empty.
    EXPECT_FALSE(UpdateFeed::evaluate("<rss><item>", "1.0").ok);

    EXPECT_TRUE(UpdateFeed::isAllowedFeedURL(QUrl("https://downloads.example/feed.xml")));
    // Plain http passes for the loopback address but not for a named host, and a file URL is
    // refused.
    EXPECT_TRUE(UpdateFeed::isAllowedFeedURL(QUrl("http://127.0.0.1:8080/feed.xml")));
    EXPECT_FALSE(UpdateFeed::isAllowedFeedURL(QUrl("http://downloads.example/feed.xml")));
    EXPECT_FALSE(UpdateFeed::isAllowedFeedURL(QUrl("file:///etc/passwd")));
    UpdateFeed off("1.0");
    // An empty URL switches the feed off.
    off.setFeedURL(std::string());
    EXPECT_FALSE(off.isOn());
}

}  // namespace
}  // namespace sorven::shell
