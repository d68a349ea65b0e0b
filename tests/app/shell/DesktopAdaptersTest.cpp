// The Qt side of the shell that decides on outside input: the single-instance
// socket's folder and messages, and the update feed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include "ShellTestSupport.h"
#include "app/shell/qt/SingleInstance.h"
#include "app/shell/qt/UpdateFeed.h"

namespace sorven::shell {
namespace {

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return role >= 0; }, 10000));
    second.join();
    EXPECT_EQ(role, static_cast<int>(SingleInstance::Role::forwarded));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{"/library/Other.sorven", "sorven://scenePack?id=42"}));

    EXPECT_EQ(SingleInstance::decode(R"(["a", 1])"), std::nullopt);
    EXPECT_EQ(SingleInstance::decode(R"({"a": "b"})"), std::nullopt);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
    const auto folder = runtime.path() / "sorven";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    QString why;
    EXPECT_EQ(SingleInstance::socketPath(&why), std::nullopt);
    EXPECT_TRUE(why.contains("not a private folder"));
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), SingleInstance::Role::alone);
}

TEST(UpdateFeedTest, TheNewestVersionOfTheFeedIsComparedWithTheRunningOne) {
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss xmlns:u="urn:updates" version="2.0"><channel><title>Sorven</title>
  <item><title>1.2</title><enclosure url="https://x/1.2.tar" u:shortVersionString="1.2.0"/></item>
  <item><title>1.10</title><u:shortVersionString>1.10</u:shortVersionString></item>
</channel></rss>)";
    struct Case {
        const char* running;
        const char* newer;
    };
    for (const Case& c : {Case{"1.9.9", "1.10"}, Case{"1.10", ""}, Case{"2.0", ""}}) {
        const auto outcome = UpdateFeed::evaluate(feed, c.running);
        EXPECT_TRUE(outcome.ok) << c.running;
        EXPECT_EQ(outcome.newerVersion, c.newer) << c.running;
    }
    EXPECT_FALSE(UpdateFeed::evaluate("<rss><item>", "1.0").ok);

    EXPECT_TRUE(UpdateFeed::isAllowedFeedURL(QUrl("https://downloads.example/feed.xml")));
    EXPECT_TRUE(UpdateFeed::isAllowedFeedURL(QUrl("http://127.0.0.1:8080/feed.xml")));
    EXPECT_FALSE(UpdateFeed::isAllowedFeedURL(QUrl("http://downloads.example/feed.xml")));
    EXPECT_FALSE(UpdateFeed::isAllowedFeedURL(QUrl("file:///etc/passwd")));
    UpdateFeed off("1.0");
    off.setFeedURL(std::string());
    EXPECT_FALSE(off.isOn());
}

}  // namespace
}  // namespace sorven::shell
