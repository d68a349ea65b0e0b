// The audio controls' and stream sheet's rules, headless on a virtual clock.
#include <gtest/gtest.h>

#include <thread>

#include "app/streamui/model/AudioMeterGeometry.h"
#include "app/streamui/model/StreamButtonLook.h"
#include "app/streamui/model/StreamEndedURL.h"
#include "app/streamui/model/StreamLogLine.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/streamui/model/StreamSheetModel.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"

namespace sorven::streamui {
namespace {

using namespace std::chrono_literals;

TEST(AudioMeterGeometry, BarHeightsFollowTheLevel) {
    struct Case {
        float db;
        std::array<double, 3> heights;  // in view heights
    };
    const double H = 30, W = 27;  // bar width 7
    for (const Case& c :
         {Case{-25, {0.3, 0.5, 0.3}}, Case{-10, {0.6, 1, 0.6}}, Case{-5, {0.7, 1, 0.7}}, Case{10, {1, 1, 1}}}) {
        const auto bars = AudioMeterGeometry::bars(W, H, c.db);
        ASSERT_EQ(bars.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(bars[i].height(), c.heights[i] * H, 1e-9) << c.db << " dB, bar " << i;
            EXPECT_NEAR(bars[i].midY(), H / 2, 1e-9);
            EXPECT_NEAR(bars[i].minX(), 10.0 * i, 1e-9);
            EXPECT_NEAR(bars[i].width(), 7, 1e-9);
        }
    }
}

TEST(AudioMeterGeometry, SilenceAndFlatViewsDrawBarsAsTallAsTheyAreWide) {
    for (float db : {AudioMeterGeometry::initialDB, -40.0f, -41.0f, std::nanf("")}) {
        for (const Rect& bar : AudioMeterGeometry::bars(27, 30, db)) {
            EXPECT_DOUBLE_EQ(bar.height(), 7) << db;
            EXPECT_DOUBLE_EQ(bar.midY(), 15) << db;
        }
    }
    // Flatter than a bar is wide: the bars overflow the view, still centred.
    for (const Rect& bar : AudioMeterGeometry::bars(27, 4, -10)) {
        EXPECT_DOUBLE_EQ(bar.height(), 7);
        EXPECT_DOUBLE_EQ(bar.midY(), 2);
    }
    EXPECT_DOUBLE_EQ(AudioMeterGeometry::cornerRadius(27), 3.5);
}

TEST(StreamButtonLook, FourStatesAndIncompleteFields) {
    struct Case {
        bool live, loading, urlEmpty, keyEmpty;
        StreamSheetPhase phase;
        std::string title;
        bool enabled;
        double opacity;
        bool progress, fields;
    };
    const Case cases[] = {
        {false, false, false, false, StreamSheetPhase::idle, "Stream", true, 1.0, false, true},
        {false, false, true, true, StreamSheetPhase::idle, "Stream", false, 0.5, false, true},
        {false, false, false, true, StreamSheetPhase::idle, "Stream", false, 0.5, false, true},
        {false, false, true, false, StreamSheetPhase::idle, "Stream", false, 0.5, false, true},
        {false, true, false, false, StreamSheetPhase::starting, "Stream", false, 1.0, true, false},
        {true, false, true, true, StreamSheetPhase::live, "End Stream", true, 1.0, false, false},
        {true, true, false, false, StreamSheetPhase::ending, "End Stream", false, 1.0, true, false},
    };
    for (const Case& c : cases) {
        const auto look = streamButtonLook(c.live, c.loading, c.urlEmpty, c.keyEmpty);
        SCOPED_TRACE(testing::Message() << c.live << c.loading << c.urlEmpty << c.keyEmpty);
        EXPECT_EQ(streamSheetPhase(c.live, c.loading), c.phase);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.enabled, c.enabled);
        EXPECT_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.showsProgress, c.progress);
        EXPECT_EQ(look.titleOpacity, c.progress ? 0.0 : 1.0);
        EXPECT_EQ(look.fieldsEnabled, c.fields);
    }
}

TEST(StreamEndedURL, DropsWhatCanHoldASecret) {
    struct Case {
        std::string url, key, expected;
    };
    const Case cases[] = {
        {"rtmp://127.0.0.1:1935/live", "k", "rtmp://127.0.0.1:1935/live"},
        {"rtmp://user:pass@example.test/live?token=k#frag", "k", "rtmp://example.test/live"},
        {"rtmps://a@b@host/app/secret/x", "secret", "rtmps://host/app/****/x"},
        {"rtmp://host/app/k", "k", "rtmp://host/app/****"},
        {"rtmp://host?x=1", "", "rtmp://host"},
        {"host/live?x", "live", "host/****"},
        {"", "k", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(streamEndedURL(c.url, c.key), c.expected) << c.url;
}

TEST(StreamLogLine, HeaderAndBodies) {
    EXPECT_EQ(streamLogHeader(StreamLogLevel::warn, "/src/RTMP/Connection", 42, "open()"),
              "[Warn] [Connection:42] open() > ");
    EXPECT_EQ(streamLogHeader(StreamLogLevel::error, "NoSlash.cpp", 7, "f"), "[Error] [NoSlash.cpp:7] f > ");
    EXPECT_EQ(streamLogBody(std::string("a"), 1, true), "a1true\n");
    EXPECT_EQ(streamLogBodyFormatted("bitrate %d kbit/s", 4500), "bitrate 4500 kbit/s\n");
    // A body from outside is text, never a format.
    EXPECT_EQ(streamLogBody("%s%n%x"), "%s%n%x\n");
    const std::string longText(10000, 'x');
    EXPECT_EQ(streamLogBodyFormatted("%s", longText.c_str()).size(), streamLogMaxFormatted);
    EXPECT_EQ(streamLogLevel(LogHandlerLevel::warning), StreamLogLevel::warn);
    EXPECT_EQ(streamLogLevelName(StreamLogLevel::trace), "Trace");
}

TEST(StreamLogTap, PassesOnlyTheRtmpClientsRecordsWhileRegistered) {
    StreamLogTap tap;
    std::vector<StreamLogEntry> seen;
    auto token = tap.add([&](const StreamLogEntry& entry) { seen.push_back(entry); });
    LogRecord record{LogHandlerLevel::warning,
                     "RTMP connection failed: refused",
                     {{"line", "209"}, {"function", "open"}},
                     "RtmpConnection.cpp",
                     "Log.cpp",
                     "write",
                     1};
    tap.record(record);
    record.source = "TimelineManager.cpp";
    tap.record(record);
    record.source = "Broadcaster.cpp";
    record.message = "Stream key empty";
    tap.record(record);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].file, "RtmpConnection.cpp");
    EXPECT_EQ(seen[0].line, 209u);
    EXPECT_EQ(seen[0].function, "open");
    EXPECT_EQ(seen[0].level, StreamLogLevel::warn);
    EXPECT_EQ(seen[1].message, "Stream key empty");
    token.reset();
    tap.record(record);
    EXPECT_EQ(seen.size(), 2u);
}

class StreamSheetModelTest : public testing::Test {
protected:
    StreamSheetModel::Environment environment() {
        StreamSheetModel::Environment e;
        e.main = &main;
        e.startStream = [this] { ++starts; };
        e.startRefusal = [this] { return refusal; };
        e.endStream = [this] {
            ++ends;
            broadcasting = false;
            return 90.0;
        };
        e.isBroadcasting = broadcasting.publisher();
        e.endedBecause = [this] { return endedBecause; };
        e.hasAudioInput = microphone.publisher();
        e.readStreamURL = [this] { return storedURL; };
        e.writeStreamURL = [this](const std::string& url) { storedURL = url; };
        e.storeStreamKey = [this](const std::string& key, std::function<void(std::optional<std::string>)> done) {
            keychain.push_back(key);
            done(std::nullopt);
        };
        e.watermarkOn = [] { return true; };
        e.track = [this](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
            events.emplace_back(event, properties.value_or(AnalyticsProperties{}));
        };
        e.connectTimeout = 15s;
        return e;
    }
    std::unique_ptr<StreamSheetModel> make(bool live = false, std::string key = "") {
        auto model = std::make_unique<StreamSheetModel>(environment(), live, std::move(key));
        model->start([this] { ++changes; });
        main.runPending();
        return model;
    }

    VirtualExecutor main;
    Published<bool> broadcasting{false};
    Published<bool> microphone{true};
    std::string storedURL;
    std::string endedBecause;
    std::string refusal;
    std::vector<std::string> keychain;
    std::vector<std::pair<std::string, AnalyticsProperties>> events;
    int starts = 0, ends = 0, changes = 0;
};

TEST_F(StreamSheetModelTest, StartsGoesLiveAndEndsWithAScrubbedEvent) {
    storedURL = "rtmp://u:p@127.0.0.1/live?t=1";
    auto model = make();
    EXPECT_EQ(model->streamURL(), storedURL);
    EXPECT_FALSE(model->buttonLook().enabled);
    model->setStreamKey("k");
    EXPECT_EQ(keychain, std::vector<std::string>{"k"});
    model->setStreamKeySecured(false);
    model->pressStream();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(model->phase(), StreamSheetPhase::starting);
    EXPECT_TRUE(model->isStreamKeySecured());
    // Locked while starting: edits change nothing and store nothing.
    model->setStreamKey("other");
    EXPECT_EQ(model->streamKey(), "k");
    broadcasting = true;
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::live);
    EXPECT_EQ(model->buttonLook().title, "End Stream");
    // The start's time-out is gone once the broadcaster answered.
    main.advance(20s);
    EXPECT_EQ(model->phase(), StreamSheetPhase::live);
    EXPECT_EQ(ends, 0);

    model->pressStream();
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "stream_ended");
    const AnalyticsProperties expected{
        {"watermark", std::string("true")}, {"streamURL", std::string("rtmp://127.0.0.1/live")}, {"duration", 90.0}};
    EXPECT_EQ(events[0].second, expected);
    EXPECT_EQ(model->phase(), StreamSheetPhase::ending);
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_TRUE(model->message().empty());
}

TEST_F(StreamSheetModelTest, RefusedAndSilentServersReturnToIdleWithAMessage) {
    storedURL = "rtmp://127.0.0.1:1/live";
    auto model = make(false, "k");
    model->pressStream();
    broadcasting = false;  // refused
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_EQ(model->message(), StreamSheetModel::connectFailedMessage);

    // Refused before any server was tried: the broadcaster's reason, not
    // the server's.
    refusal = "The stream key could not be read from the keychain: the keyring is locked";
    model->pressStream();
    broadcasting = false;
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_EQ(model->message(), refusal);
    refusal.clear();

    // No answer at all: abandoned at the time-out, and back to idle.
    model->pressStream();
    EXPECT_TRUE(model->message().empty());
    main.advance(14s);
    EXPECT_EQ(model->phase(), StreamSheetPhase::starting);
    main.advance(1s);
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(model->message(), StreamSheetModel::connectTimedOutMessage);
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_EQ(model->message(), StreamSheetModel::connectTimedOutMessage);
    EXPECT_TRUE(events.empty());
}

TEST_F(StreamSheetModelTest, FieldsKeyStorageAndMicrophoneWarning) {
    auto model = make();
    model->setStreamURL("rtmp://host/live");
    EXPECT_EQ(storedURL, "rtmp://host/live");
    EXPECT_FALSE(model->buttonLook().enabled);
    model->setStreamKey("abc");
    EXPECT_TRUE(model->buttonLook().enabled);
    model->setStreamKey("");
    EXPECT_EQ(keychain, (std::vector<std::string>{"abc", ""}));
    EXPECT_FALSE(model->buttonLook().enabled);
    EXPECT_EQ(model->buttonLook().opacity, 0.5);
    model->pressStream();  // disabled: nothing starts
    EXPECT_EQ(starts, 0);

    model->setStreamKeySecured(false);
    model->close();
    EXPECT_TRUE(model->isStreamKeySecured());

    EXPECT_TRUE(model->hasAudioInput());
    microphone = false;
    main.runPending();
    EXPECT_FALSE(model->hasAudioInput());
    microphone = true;
    main.runPending();
    EXPECT_TRUE(model->hasAudioInput());
}

TEST_F(StreamSheetModelTest, AValuePublishedBeforeTheStartRequestIsNoAnswerToIt) {
    StreamSheetModel model(environment(), false, "k");
    model.start([] {});
    model.setStreamURL("rtmp://host/live");
    // Pressed before the current value (false) reached the main loop.
    model.pressStream();
    main.runPending();
    EXPECT_EQ(model.phase(), StreamSheetPhase::starting);
    EXPECT_TRUE(model.message().empty());
    broadcasting = true;
    main.runPending();
    EXPECT_EQ(model.phase(), StreamSheetPhase::live);
}

TEST_F(StreamSheetModelTest, AConnectionThatEndsWhileLiveEndsIdleAndSaysWhy) {
    struct Case {
        const char* reason;  // the broadcaster's
        const char* message;
    };
    for (const Case& c : {Case{"The stream server stopped answering.", "The stream server stopped answering."},
                          Case{"", StreamSheetModel::streamStoppedMessage}}) {
        SCOPED_TRACE(c.message);
        broadcasting = true;
        auto model = make(true, "k");
        EXPECT_EQ(model->phase(), StreamSheetPhase::live);
        endedBecause = c.reason;
        broadcasting = false;
        main.runPending();
        EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
        EXPECT_EQ(model->message(), c.message);
        EXPECT_EQ(model->interruptions(), 1u);
        // A later false (the connection's close after the drop) is no
        // second interruption.
        broadcasting = false;
        main.runPending();
        EXPECT_EQ(model->interruptions(), 1u);
    }
    // The user's own end says nothing, whatever the connection reports
    // after it.
    broadcasting = true;
    auto model = make(true, "k");
    endedBecause = "The end of the stream did not reach the stream server.";
    model->pressStream();
    main.runPending();
    broadcasting = false;
    main.runPending();
    EXPECT_EQ(model->phase(), StreamSheetPhase::idle);
    EXPECT_TRUE(model->message().empty());
    EXPECT_EQ(model->interruptions(), 0u);
}

TEST_F(StreamSheetModelTest, TheStoredKeyShowsOnceReadAndAKeyTheKeychainDidNotKeepIsSaid) {
    // The keychain answers when the test says, from another thread.
    std::function<void(std::optional<std::string>)> answerLoad, answerStore;
    auto e = environment();
    e.loadStreamKey = [&](std::function<void(std::optional<std::string>)> answer) { answerLoad = std::move(answer); };
    e.storeStreamKey = [&](const std::string& key, std::function<void(std::optional<std::string>)> done) {
        keychain.push_back(key);
        answerStore = std::move(done);
    };
    auto model = std::make_unique<StreamSheetModel>(e, false, "");
    model->start([this] { ++changes; });
    main.runPending();
    ASSERT_TRUE(answerLoad);
    EXPECT_EQ(model->streamKey(), "");
    std::thread([&] { answerLoad(std::string("stored")); }).join();
    main.runPending();
    EXPECT_EQ(model->streamKey(), "stored");
    EXPECT_TRUE(keychain.empty()) << "a key read is not stored again";

    model->setStreamKey("typed");
    const std::string why = "the Secret Service did not answer in time";
    std::thread([&] { answerStore(why); }).join();
    main.runPending();
    EXPECT_EQ(model->message(), StreamSheetModel::keyNotKeptMessage + why);
    model->setStreamKey("typed again");
    answerStore(std::nullopt);
    main.runPending();
    EXPECT_TRUE(model->message().empty()) << "kept now";

    // A stored key that is read only after the user typed is older than
    // what they typed.
    auto late = std::make_unique<StreamSheetModel>(e, false, "");
    late->start([] {});
    main.runPending();
    late->setStreamKey("mine");
    answerLoad(std::string("older"));
    main.runPending();
    EXPECT_EQ(late->streamKey(), "mine");
}

}  // namespace
}  // namespace sorven::streamui
