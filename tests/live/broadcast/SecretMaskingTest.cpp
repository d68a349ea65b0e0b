// The stream key stays out of text: masking itself, and FFmpeg's messages
// routed through our log only on a thread that asked for it.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "BroadcastTestSupport.h"
#include "kit/live/broadcast/SecretMasking.h"

namespace sorven {
namespace {

TEST(SecretMaskingTest, EveryOccurrenceAsItIsOrPercentEncodedIsMasked) {
    struct Case {
        const char* text;
        const char* secret;
        const char* expected;
    };
    const Case cases[] = {
        {"rtmp://h/live/abc", "abc", "rtmp://h/live/****"},
        {"abc and abc", "abc", "**** and ****"},
        {"aaa", "aa", "****a"},
        {"key a b/c", "a b/c", "key ****"},
        {"fname = a%20b%2Fc", "a b/c", "fname = ****"},
        {"nothing here", "abc", "nothing here"},
        {"empty secret masks nothing", "", "empty secret masks nothing"},
        {"", "abc", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(maskedSecret(c.text, c.secret), c.expected) << c.text;
}

TEST(SecretMaskingTest, FFmpegMessagesOfAScopedThreadArriveMaskedAndWhole) {
    test::configureConstantsForTests();
    auto route = std::make_shared<FFmpegLogRoute>();
    route->setSecret("s3cret");
    test::LogWatch log;
    {
        FFmpegLogScope scope(route);
        av_log(nullptr, AV_LOG_ERROR, "publish %s failed\n", "rtmp://h/live/s3cret");
        // One line in pieces, the secret split across them.
        av_log(nullptr, AV_LOG_WARNING, "stream s3");
        av_log(nullptr, AV_LOG_WARNING, "cret gone\n");
        // Below the route's level: not routed.
        av_log(nullptr, AV_LOG_DEBUG, "debug about s3cret\n");
    }
    // Outside any scope FFmpeg's own handling (and level) applies.
    av_log(nullptr, AV_LOG_ERROR, "unrelated s3cret\n");

    EXPECT_TRUE(log.contains(Log::Level::warning, "FFmpeg: publish rtmp://h/live/**** failed"));
    EXPECT_TRUE(log.contains(Log::Level::warning, "FFmpeg: stream **** gone"));
    EXPECT_FALSE(log.mentions("s3cret"));
    EXPECT_FALSE(log.mentions("debug about"));
    EXPECT_FALSE(log.mentions("unrelated"));
}

}  // namespace
}  // namespace sorven
