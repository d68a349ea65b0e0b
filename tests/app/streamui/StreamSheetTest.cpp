// The stream sheet offscreen against a real broadcaster connecting to the
// test run's nginx-rtmp, with the key in the test run's keyring: typing,
// going live, ending, the streaming log, and the failure paths (a closed
// port, a server that never answers). What reaches the server is the
// application test's to check, with real pictures.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>

#include <filesystem>

#include "app/streamui/AudioInputPicker.h"
#include "app/streamui/StreamView.h"
#include "app/streamui/TextViewAppender.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/SorvenSecureTextField.h"
#include "app/uikit/SorvenTextField.h"
#include "kit/core/Log.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/Published.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/Keychain.h"
#include "tests/support/TestSupport.h"

namespace sorven::streamui {
namespace {

using namespace std::chrono_literals;

// Every record goes to the streaming log's tap, as the application's
// handler does, and is kept, to look for the key in.
struct TapHandler final : LogHandler {
    LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::debug; }
    void log(const LogRecord& record) override {
        {
            std::lock_guard lock(mutex());
            lines().push_back(record.message);
        }
        tap().record(record);
    }
    // The tap the application's handler would feed; records may come from
    // any thread until the process ends.
    static StreamLogTap& tap() {
        static auto* const made = new StreamLogTap;
        return *made;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

using test::pumpUntil;

void saveScreenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(SORVEN_STREAMUI_ARTIFACTS);
    widget.grab().save(QString::fromStdString(std::string(SORVEN_STREAMUI_ARTIFACTS) + "/" + name + ".png"));
}

class StreamSheetTest : public testing::Test {
protected:
    // The sheet stores and reads the one stream key item other processes' tests use too.
    test::StreamKeyTurn streamKeyTurn;
    static void SetUpTestSuite() {
        test::configureConstantsForTests();
        Log::setup("test", [](const std::string&, const std::string&) { return std::make_unique<TapHandler>(); });
        // The key goes to the test run's keyring, as the application's does.
        if (std::getenv("SORVEN_TEST_SECRET_SERVICE")) SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    }

    void SetUp() override {
        key = "sheet-" + makeUuidString().substr(0, 8);
        broadcaster = std::make_unique<Broadcaster>(
            Broadcaster::Sources{[this] { return url; },
                                 [] { return Keychain::shared().lookUp(Keychain::rawValue(Keychain::Key::streamKey)); },
                                 HostClock::shared(), false});
    }
    void TearDown() override {
        view.reset();
        if (broadcaster->isBroadcasting.get()) broadcaster->endStream();
        broadcaster->waitUntilIdle(10s);
    }

    StreamView::Environment environment(Duration timeout = 15s) {
        StreamView::Environment e;
        StreamSheetModel::Environment& sheet = e.sheet;
        sheet.main = &MainLoop::shared();
        sheet.startStream = [this] { broadcaster->startStream(); };
        sheet.startRefusal = [this] { return broadcaster->startRefusal(); };
        sheet.endStream = [this] { return broadcaster->endStream(); };
        sheet.isBroadcasting = broadcaster->isBroadcasting.publisher();
        sheet.hasAudioInput = hasMicrophone.publisher();
        sheet.readStreamURL = [this] { return url; };
        sheet.writeStreamURL = [this](const std::string& next) { url = next; };
        sheet.storeStreamKey = [](const std::string& next, std::function<void(std::optional<std::string>)> done) {
            done(Keychain::shared().set(next, Keychain::Key::streamKey));
        };
        sheet.watermarkOn = [] { return false; };
        sheet.track = [this](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
            events.emplace_back(event, properties.value_or(AnalyticsProperties{}));
        };
        sheet.connectTimeout = timeout;
        e.audio.main = &MainLoop::shared();
        e.audio.audioInputs = microphones.publisher();
        e.audio.inputDevice = currentMicrophone.publisher();
        e.registerLogAppender = [](std::shared_ptr<TextViewAppender> appender) {
            return TapHandler::tap().add([appender](const StreamLogEntry& entry) {
                appender->message(entry.level, entry.file, entry.line, entry.function, entry.message);
            });
        };
        return e;
    }
    void open(Duration timeout = 15s) {
        view.reset(make<StreamView>(environment(timeout), false, "", [this] { ++cancels; }));
        view->show();
        QCoreApplication::processEvents();
    }
    void typeAddressAndKey(const std::string& address) {
        QTest::keyClicks(view->urlField(), QString::fromStdString(address));
        QTest::keyClicks(view->keyField()->editor(), QString::fromStdString(key));
    }

    std::string url;
    std::string key;
    std::unique_ptr<Broadcaster> broadcaster;
    Published<bool> hasMicrophone{true};
    Published<std::vector<CaptureDevice>> microphones{{}};
    Published<std::optional<CaptureDevice>> currentMicrophone{std::nullopt};
    std::vector<std::pair<std::string, AnalyticsProperties>> events;
    int cancels = 0;
    std::unique_ptr<StreamView> view;
};

TEST_F(StreamSheetTest, StreamsToTheServerAndEndsWithoutTheKeyInTheEvent) {
    const char* server = std::getenv("SORVEN_TEST_RTMP_URL");
    SORVEN_REQUIRE_SERVICE(server, "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "gnome-keyring (scripts/services/keyring.start)");
    open();
    EXPECT_EQ(view->width(), StreamView::sheetWidth);
    EXPECT_FALSE(view->streamButton()->isEnabled());
    EXPECT_TRUE(view->audioWarningRow()->isHidden());
    typeAddressAndKey(server);
    EXPECT_EQ(url, server);
    EXPECT_EQ(Keychain::shared().string(Keychain::Key::streamKey), key);
    EXPECT_TRUE(view->streamButton()->isEnabled());
    // The eye shows the key; streaming hides it again.
    view->keyField()->eyeButton()->click();
    EXPECT_EQ(view->keyField()->editor()->echoMode(), QLineEdit::Normal);
    saveScreenshot(*view, "stream-sheet-idle");

    view->streamButton()->click();
    EXPECT_EQ(view->keyField()->editor()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(view->progress()->isVisible());
    EXPECT_FALSE(view->streamButton()->isEnabled());
    EXPECT_FALSE(view->urlField()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return view->streamButton()->text() == "End Stream"; }));
    EXPECT_TRUE(view->streamButton()->isEnabled());
    EXPECT_FALSE(view->keyField()->isEnabled());
    EXPECT_TRUE(view->audioInputPicker()->isEnabled());
    // The RTMP client's lines reach the sheet's log.
    ASSERT_TRUE(pumpUntil(
        [&] { return view->logView()->toPlainText().contains("RTMP status: NetConnection.Connect.Success"); }));
    EXPECT_TRUE(view->logView()->toPlainText().startsWith("[Debug] [Broadcaster.cpp:"));
    // No microphone: the warning, and streaming goes on.
    hasMicrophone = false;
    ASSERT_TRUE(pumpUntil([&] { return !view->audioWarningRow()->isHidden(); }));
    saveScreenshot(*view, "stream-sheet-live");

    view->streamButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return view->streamButton()->text() == "Stream"; }));
    EXPECT_TRUE(view->messageLabel()->isHidden());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "stream_ended");
    const AnalyticsProperties& properties = events[0].second;
    EXPECT_EQ(std::get<std::string>(properties.at("streamURL")), server);
    EXPECT_EQ(std::get<std::string>(properties.at("watermark")), "false");
    EXPECT_GE(std::get<double>(properties.at("duration")), 0.0);
    broadcaster->waitUntilIdle(10s);
    std::lock_guard lock(TapHandler::mutex());
    for (const std::string& line : TapHandler::lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(view->logView()->toPlainText().toStdString().find(key), std::string::npos);
}

TEST_F(StreamSheetTest, AClosedPortReturnsToIdleWithAMessage) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "gnome-keyring (scripts/services/keyring.start)");
    // A port nobody listens on: bound, then closed again.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    open();
    typeAddressAndKey("rtmp://127.0.0.1:" + std::to_string(port) + "/live");
    view->streamButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !view->messageLabel()->isHidden(); }));
    EXPECT_EQ(view->messageLabel()->text().toStdString(), StreamSheetModel::connectFailedMessage);
    EXPECT_EQ(view->streamButton()->text(), "Stream");
    EXPECT_TRUE(view->streamButton()->isEnabled());
    EXPECT_TRUE(view->urlField()->isEnabled());
    EXPECT_TRUE(events.empty());

    // Escape is Close: the sheet hides, the key is hidden again.
    view->keyField()->eyeButton()->click();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->keyField()->editor()->echoMode(), QLineEdit::Password);

    // So is the Close key, from the field the user is typing in.
    view->show();
    QApplication::setActiveWindow(view.get());
    view->urlField()->setFocus();
    QTest::keyClick(view->urlField(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(StreamSheetTest, AServerThatNeverAnswersTimesOut) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "gnome-keyring (scripts/services/keyring.start)");
    // Takes the connection and says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    open(2s);
    typeAddressAndKey("rtmp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live");
    view->streamButton()->click();
    EXPECT_TRUE(view->progress()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !view->messageLabel()->isHidden(); }));
    EXPECT_EQ(view->messageLabel()->text().toStdString(), StreamSheetModel::connectTimedOutMessage)
        << view->logView()->toPlainText().toStdString();
    EXPECT_EQ(view->streamButton()->text(), "Stream");
    EXPECT_TRUE(view->streamButton()->isEnabled());
    EXPECT_FALSE(view->progress()->isVisible());
}

}  // namespace
}  // namespace sorven::streamui
