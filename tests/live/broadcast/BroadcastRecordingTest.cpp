// The broadcaster against a real RTMP server (nginx with its RTMP module):
// what arrives is checked in nginx's recording with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <barrier>
#include <cctype>
#include <cstdio>

#include "BroadcastTestSupport.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/broadcast/ProgramPictureHandOff.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

Broadcaster::Sources sources(std::string url, std::string key) {
    return {[url] { return url; }, [key] { return Keychain::Lookup{key, {}}; }, HostClock::shared(), true};
}

struct Flags {
    std::mutex mutex;
    std::vector<bool> values;
    Cancellable subscription;
    explicit Flags(Broadcaster& b) {
        subscription = b.isBroadcasting.publisher().sink([this](const bool& v) {
            std::lock_guard lock(mutex);
            values.push_back(v);
        });
    }
    std::vector<bool> get() {
        std::lock_guard lock(mutex);
        return values;
    }
    bool last() { return get().back(); }
};

// Appends `seconds` of numbered pictures (through the program picture's
// hand-off) and a 440 Hz tone at 48 kHz from two threads at once, paced in
// real time; buffer times start far from zero, as host-clock times do.
void appendLive(Broadcaster& broadcaster, int seconds) {
    const MediaTime base = MediaTime::make(5'000'000, 1000);
    std::barrier start(2);
    std::thread video([&] {
        start.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; n < seconds * 30; ++n) {
            std::this_thread::sleep_until(t0 + n * 1s / 30);
            appendProgramPicture(test::numberedPicture(n, base + MediaTime::make(n, 30)), broadcaster);
        }
    });
    std::thread audio([&] {
        constexpr int rate = 48000, frames = 960;
        start.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        for (std::int64_t first = 0; first < std::int64_t{seconds} * rate; first += frames) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(first * 1'000'000 / rate));
            broadcaster.rtmpStream().append(test::toneBuffer(first, frames, rate, base + MediaTime::make(first, rate)),
                                            MediaType::audio);
        }
    });
    video.join();
    audio.join();
}

TEST(BroadcastRecordingTest, ThreeSecondsOfPicturesAndToneArriveAsMainProfileH264AndAac) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    const std::string key = test::uniqueStreamName("three-seconds");
    Broadcaster broadcaster(sources(test::SharedRtmpServer::url(), key));
    Flags flags(broadcaster);
    test::LogWatch log;
    broadcaster.startStream();
    ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));
    EXPECT_TRUE(log.contains(Log::Level::debug, "RTMP status: NetConnection.Connect.Success"));

    appendLive(broadcaster, 3);
    broadcaster.endStream();
    ASSERT_TRUE(broadcaster.waitUntilIdle(30s));
    const auto stats = broadcaster.rtmpStream().statistics();
    EXPECT_EQ(stats.videoAppended, 90u);

    const auto file = test::SharedRtmpServer::recording(key);
    std::optional<nlohmann::json> probe;
    // nginx closes the recording once it sees the publisher leave.
    ASSERT_TRUE(test::eventually(
        [&] {
            probe = test::ffprobe(file, "-show_entries stream=codec_name,profile,width,height:format=duration");
            return probe && probe->contains("format") && probe->at("streams").size() == 2;
        },
        20s));
    std::map<std::string, nlohmann::json> streams;
    for (const auto& s : probe->at("streams")) streams[s.at("codec_name").get<std::string>()] = s;
    ASSERT_TRUE(streams.count("h264") && streams.count("aac")) << probe->dump();
    EXPECT_EQ(streams["h264"].at("profile"), "Main");
    EXPECT_EQ(streams["h264"].at("width"), 1920);
    EXPECT_EQ(streams["h264"].at("height"), 1080);
    const double duration = std::stod(probe->at("format").at("duration").get<std::string>());
    EXPECT_NEAR(duration, 3.0, 0.3);

    // Each track's timestamps rise.
    auto packets = test::ffprobe(file, "-show_entries packet=stream_index,dts_time");
    ASSERT_TRUE(packets);
    std::map<int, double> last;
    std::size_t counted = 0;
    for (const auto& p : packets->at("packets")) {
        const int index = p.at("stream_index");
        const double dts = std::stod(p.at("dts_time").get<std::string>());
        if (last.count(index)) {
            EXPECT_GT(dts, last[index]) << "stream " << index;
        }
        last[index] = dts;
        ++counted;
    }
    EXPECT_GT(counted, 100u);

    // The pictures decode in the order they were appended; a loaded machine
    // may drop some before the encoder (how many is the benchmark's
    // business), but every picture encoded arrives, none is reordered, and
    // the last one arrives.
    const auto numbers = test::decodedFrameNumbers(file);
    ASSERT_FALSE(numbers.empty());
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end())
        << ::testing::PrintToString(numbers);
    EXPECT_EQ(numbers.back(), 89);
    EXPECT_EQ(numbers.size(), stats.videoEncoded);

    // The key named the stream on the server; it is in no log line, while
    // FFmpeg's own messages about the stream did arrive, masked.
    EXPECT_FALSE(log.mentions(key));
    bool masked = false;
    for (const auto& e : log.entries())
        masked |= e.message.starts_with("FFmpeg:") && e.message.find(std::string(secretMask)) != std::string::npos;
    EXPECT_TRUE(masked);
}

TEST(BroadcastRecordingTest, AServerThatGoesAwayEndsBroadcastingWithinASecond) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::PrivateRtmpServer::installed(), "nginx with the RTMP module");
    test::PrivateRtmpServer server;
    ASSERT_TRUE(server.running());
    Broadcaster broadcaster(sources(server.url(), test::uniqueStreamName("goes-away")));
    Flags flags(broadcaster);
    test::LogWatch log;
    broadcaster.startStream();
    ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));

    // Ten pictures a second: slow enough that no backlog builds up even on
    // a loaded machine, so what is measured is noticing the closed server.
    const auto picture = test::numberedPicture(1, MediaTime::invalidTime());
    std::atomic<bool> feeding{true};
    std::thread video([&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; feeding; ++n) {
            std::this_thread::sleep_until(t0 + n * 100ms);
            auto again = SampleBuffer::wrap(*picture.imageBuffer(), SampleTimingInfo::invalid());
            appendProgramPicture(again, broadcaster);
        }
    });
    ASSERT_TRUE(test::eventually([&] { return broadcaster.rtmpStream().statistics().videoEncoded > 5; }, 20s));
    server.stop();
    const auto stopped = std::chrono::steady_clock::now();
    const bool ended = test::eventually([&] { return !flags.last(); }, 10s);
    const auto took = std::chrono::steady_clock::now() - stopped;
    feeding = false;
    video.join();
    ASSERT_TRUE(ended);
    RecordProperty("closed_after_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(log.contains(Log::Level::debug, "RTMP status: NetConnection.Connect.Closed"));
    EXPECT_EQ(flags.get(), (std::vector<bool>{false, true, false}));
}

// What the connection wrote when it gave up on a server that stopped
// answering: how long the server had sent nothing, in seconds, on the
// connection's own clock; nothing when it gave up for another reason.
std::optional<double> silenceWhenEnded(const test::LogWatch& log) {
    const std::string mark = "RTMP connection closed: the server has sent nothing for ";
    for (const auto& e : log.entries())
        if (e.level == Log::Level::warning && e.message.starts_with(mark))
            return std::atof(e.message.c_str() + mark.size());
    return std::nullopt;
}

// A broadcast with nothing on the program (the phone absent): what goes out
// is the pause picture and silence, a few kilobytes a second. Waits until
// the server has shown it answers pings.
struct PausePictureBroadcast {
    Broadcaster broadcaster;
    Flags flags{broadcaster};
    test::LogWatch log;
    std::string key;

    PausePictureBroadcast(const test::PrivateRtmpServer& server, const std::string& name)
        : broadcaster(sources(server.url(), name)), key(name) {
        broadcaster.startStream();
    }
    bool live() {
        return test::eventually([&] { return flags.last(); }, 20s);
    }
    bool serverAnswersPings() {
        return test::eventually(
            [&] {
                return log.contains(Log::Level::debug,
                                    "RTMP server answers pings: one it leaves unanswered ends the stream");
            },
            30s);
    }
};

TEST(BroadcastRecordingTest, AServerThatHangsIsToldWithinFifteenSecondsWithOnlyThePausePictureGoingOut) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::PrivateRtmpServer::installed(), "nginx with the RTMP module");
    test::PrivateRtmpServer server;
    ASSERT_TRUE(server.running());
    PausePictureBroadcast stream(server, test::uniqueStreamName("hangs"));
    ASSERT_TRUE(stream.live());
    EXPECT_TRUE(stream.serverAnswersPings());

    server.freeze();
    const auto frozenAt = std::chrono::steady_clock::now();
    const bool ended = test::eventually([&] { return !stream.flags.last(); }, 120s);
    const auto took = std::chrono::steady_clock::now() - frozenAt;
    std::fprintf(stderr, "the broadcast ended %.1f s after the server froze\n",
                 std::chrono::duration<double>(took).count());
    ASSERT_TRUE(ended);
    EXPECT_EQ(stream.broadcaster.endedBecause(), RtmpEndReason::stoppedAnswering);
    EXPECT_EQ(stream.flags.get(), (std::vector<bool>{false, true, false}));
    // The connection's own measure: the server had sent nothing for less
    // than 15 s when the connection gave up (at most a ping's interval and
    // the answer limit after the freeze, the last answer having come before
    // it). The time this test saw adds its own wake-ups on a busy machine.
    const auto silence = silenceWhenEnded(stream.log);
    ASSERT_TRUE(silence.has_value()) << "the broadcast did not end for the unanswered pings";
    RecordProperty("silent_for_ms", static_cast<int>(*silence * 1000));
    EXPECT_LT(*silence, 15.0);
    EXPECT_GE(*silence, std::chrono::duration<double>(RtmpConnection::answerLimit).count());
    EXPECT_LT(took, RtmpConnection::pingEvery + RtmpConnection::answerLimit + 10s);
}

TEST(BroadcastRecordingTest, AServerThatPausesForSecondsKeepsTheStream) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::PrivateRtmpServer::installed(), "nginx with the RTMP module");
    test::PrivateRtmpServer server;
    ASSERT_TRUE(server.running());
    PausePictureBroadcast stream(server, test::uniqueStreamName("pauses"));
    ASSERT_TRUE(stream.live());
    ASSERT_TRUE(stream.serverAnswersPings());

    // Three seconds frozen, then on again: a slow server, not a hung one.
    const auto recording = server.recording(stream.key);
    const double recordedAtFreeze = test::lastPictureSeconds(recording);
    server.freeze();
    std::this_thread::sleep_for(3s);
    server.thaw();
    // The recording goes on well past the time in which a hung server would
    // have been given up on, and the stream is still live.
    const double until =
        recordedAtFreeze +
        std::chrono::duration<double>(RtmpConnection::pingEvery + RtmpConnection::answerLimit + 5s).count();
    double recorded = 0;
    EXPECT_TRUE(test::eventually(
        [&] { return (recorded = test::lastPictureSeconds(recording)) >= until || !stream.flags.last(); }, 120s))
        << "recorded up to " << recorded << " s of " << until << " s";
    EXPECT_TRUE(stream.flags.last()) << stream.broadcaster.endedBecause();
    EXPECT_EQ(stream.broadcaster.endedBecause(), "");
    EXPECT_FALSE(silenceWhenEnded(stream.log).has_value());
    stream.broadcaster.endStream();
    ASSERT_TRUE(stream.broadcaster.waitUntilIdle(30s));
    EXPECT_EQ(stream.flags.get(), (std::vector<bool>{false, true, false}));
}

TEST(BroadcastRecordingTest, AServerThatStopsTakingTheStreamBeforeTheEndMakesTheEndReportTheConnectionClosed) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    test::StallingRelay relay(test::StallingRelay::portOf(test::SharedRtmpServer::url()), 300'000);
    Broadcaster broadcaster(sources(relay.url(), test::uniqueStreamName("stalls-at-end")));
    Flags flags(broadcaster);
    test::LogWatch log;
    broadcaster.startStream();
    ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));

    std::atomic<bool> feeding{true};
    std::thread video([&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; feeding; ++n) {
            std::this_thread::sleep_until(t0 + n * 1s / 30);
            appendProgramPicture(test::numberedPicture(n, MediaTime::invalidTime()), broadcaster);
        }
    });
    const bool stalled = relay.waitForStall(30s).has_value();
    // More than the relay's buffer holds goes out after the stall, unless a
    // write already ran into its deadline.
    const auto encodedAtStall = broadcaster.rtmpStream().statistics().videoEncoded;
    const bool sentMore = test::eventually(
        [&] { return broadcaster.rtmpStream().statistics().videoEncoded >= encodedAtStall + 10 || !flags.last(); },
        30s);
    feeding = false;
    video.join();
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(sentMore);
    // What is still on its way at the end cannot arrive: the end says so
    // as a dropped connection does.
    broadcaster.endStream();
    ASSERT_TRUE(broadcaster.waitUntilIdle(30s));
    EXPECT_EQ(flags.get(), (std::vector<bool>{false, true, false, false}));
    EXPECT_TRUE(log.contains(Log::Level::debug, "RTMP status: NetConnection.Connect.Closed"));
}

TEST(BroadcastRecordingTest, OneBroadcasterStreamsAgainAfterEnding) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    std::string key;
    Broadcaster broadcaster({[] { return test::SharedRtmpServer::url(); },
                             [&key] {
                                 return Keychain::Lookup{key, {}};
                             },
                             HostClock::shared()});
    Flags flags(broadcaster);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        key = test::uniqueStreamName("again");
        broadcaster.startStream();
        ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));
        // Fewer than the queue holds, so none is dropped however slow the encoder.
        for (int n = 0; n < 6; ++n) appendProgramPicture(test::numberedPicture(n, MediaTime::make(n, 30)), broadcaster);
        broadcaster.endStream();
        ASSERT_TRUE(broadcaster.waitUntilIdle(30s));
        std::vector<int> numbers;
        ASSERT_TRUE(test::eventually(
            [&] { return (numbers = test::decodedFrameNumbers(test::SharedRtmpServer::recording(key))).size() == 6; },
            20s));
        EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
}

TEST(BroadcastRecordingTest, PictureTimesThatRepeatOrGoBackStillRiseOnTheStream) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    const std::string key = test::uniqueStreamName("times");
    Broadcaster broadcaster(sources(test::SharedRtmpServer::url(), key));
    Flags flags(broadcaster);
    broadcaster.startStream();
    ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));
    const MediaTime t = MediaTime::make(777, 1);
    const MediaTime times[] = {t, t + MediaTime::make(1, 30), t + MediaTime::make(1, 30), t,
                               t + MediaTime::make(3, 30)};
    for (int n = 0; n < 5; ++n) appendProgramPicture(test::numberedPicture(n, times[n]), broadcaster);
    broadcaster.endStream();
    ASSERT_TRUE(broadcaster.waitUntilIdle(30s));

    const auto file = test::SharedRtmpServer::recording(key);
    std::vector<int> numbers;
    ASSERT_TRUE(test::eventually([&] { return (numbers = test::decodedFrameNumbers(file)).size() == 5; }, 20s));
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));
    auto packets = test::ffprobe(file, "-select_streams v -show_entries packet=dts");
    ASSERT_TRUE(packets);
    std::vector<long> dts;
    for (const auto& p : packets->at("packets")) dts.push_back(p.at("dts"));
    ASSERT_EQ(dts.size(), 5u);
    EXPECT_TRUE(std::adjacent_find(dts.begin(), dts.end(), std::greater_equal<>()) == dts.end())
        << ::testing::PrintToString(dts);
}

// The name of nginx's recording of a stream: the stream's name with every
// byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" percent-encoded.
std::string recordingName(const std::string& streamName) {
    std::string out;
    for (const unsigned char c : streamName) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
    }
    return out;
}

// Keys as users paste them: every character reaches the server as part of
// the stream's name, which the server publishes (and records) as that name;
// by the server's own rule what follows a "?" are arguments for it.
TEST(BroadcastRecordingTest, AKeyWithAnyCharacterIsPublishedUnderItsWholeName) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    const std::string stem = test::uniqueStreamName("awkward");
    struct Case {
        std::string key;
        std::string published;
    };
    const std::vector<Case> cases{
        {stem + " with spaces", stem + " with spaces"}, {stem + "-a&b=c", stem + "-a&b=c"},
        {stem + "-100%25", stem + "-100%25"},           {stem + "-Grüße-✓", stem + "-Grüße-✓"},
        {stem + "-ends.flv", stem + "-ends.flv"},       {stem + "-dir/inside", stem + "-dir/inside"},
        {stem + "-asks?token=1 2", stem + "-asks"},
    };
    std::string key;
    Broadcaster broadcaster({[] { return test::SharedRtmpServer::url(); },
                             [&key] {
                                 return Keychain::Lookup{key, {}};
                             },
                             HostClock::shared()});
    Flags flags(broadcaster);
    test::LogWatch log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        key = c.key;
        broadcaster.startStream();
        ASSERT_TRUE(test::eventually([&] { return flags.last(); }, 20s));
        for (int n = 0; n < 3; ++n) appendProgramPicture(test::numberedPicture(n, MediaTime::make(n, 30)), broadcaster);
        broadcaster.endStream();
        ASSERT_TRUE(broadcaster.waitUntilIdle(30s));
        const auto recording = test::SharedRtmpServer::recording(recordingName(c.published));
        std::vector<int> numbers;
        EXPECT_TRUE(test::eventually([&] { return (numbers = test::decodedFrameNumbers(recording)).size() == 3; }, 20s))
            << "nothing published as \"" << c.published << "\" (no " << recording << ")";
        EXPECT_FALSE(log.mentions(c.key));
    }
}

}  // namespace
}  // namespace sorven
