// The debug window's pages offscreen: the line graph's geometry by pixel
// probes, the log page fed by the real logger, the tabs and the capture
// table's columns, the scenes and decoder pages, and the account and
// request-log pages.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/debug/DebugAPIPage.h"
#include "app/debug/DebugCapturePage.h"
#include "app/debug/DebugDecoderPage.h"
#include "app/debug/DebugLogPage.h"
#include "app/debug/DebugTimingsPage.h"
#include "app/debug/DebugUserPage.h"
#include "app/debug/DebugVideoPipelinePage.h"
#include "app/debug/DebugWindowController.h"
#include "app/debug/LineGraphView.h"
#include "app/model/uikit/Palette.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/Color.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/diagnostics/Clipboard.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/Timeline.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

namespace sorven::debugwindow {
namespace {

using namespace std::chrono_literals;

// Antialiasing blends a thin line with the background, so each channel may differ by up to 39
// instead of having to match.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// Whether a pixel within one of (x, y) of the image has the colour.
bool colourNear(const QImage& image, int x, int y, QColor colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(x + dx, y + dy) && near(image.pixelColor(x + dx, y + dy), colour)) return true;
    return false;
}

TEST(LineGraphViewTest, PointsSpreadOverTheWidthAndScaleOntoTheHeight) {
    test::configureConstantsForTests();
    LineGraphView graph;
    graph.resize(300, 100);
    graph.setLabels({});
    // Three values take 300 / 3 = 100 pixels each, so the last point lies at 200 and not on the
    // right edge. The default maximum is 1/15 s, so 1/30 reaches half of the height, 50, and 1/15
    // all of it.
    graph.setDataSource({{0, 1.0 / 30, 1.0 / 15}});
    // The line is told apart by colour, so the view needs a known, contrasting background; without
    // the auto fill it would not paint the palette's black.
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    graph.setPalette(palette);
    graph.setAutoFillBackground(true);

    const auto points = graph.points(graph.dataSource()[0], 300, 100);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(100, 50));
    EXPECT_EQ(points[2], QPointF(200, 100));
    // 1/15 s is 66.67 ms, which is cut to 66 and not rounded up.
    EXPECT_EQ(graph.maxLabelText(), "66ms");

    // The graph's y grows upwards: its (x, y) is the image's (x, 100 - y).
    const QImage image = graph.grab().toImage();
    const QColor line = toQColor(Palette::brand1());
    // Probes the middle point and then places halfway along both segments: graph (50, 25) is image
    // (50, 75), and graph (150, 75) is image (150, 25). The last probe stops a pixel short of the
    // end, which is at (200, 100) in the graph.
    EXPECT_TRUE(colourNear(image, 100, 50, line));
    EXPECT_TRUE(colourNear(image, 50, 75, line));
    EXPECT_TRUE(colourNear(image, 150, 25, line));
    EXPECT_TRUE(colourNear(image, 199, 1, line));
    // Off the line, and past the last point: nothing drawn.
    EXPECT_FALSE(colourNear(image, 100, 80, line));
    EXPECT_FALSE(colourNear(image, 250, 50, line));
    // This is the mirror image of the probe at (150, 25), which a graph drawn upside down would
    // hit.
    EXPECT_FALSE(colourNear(image, 150, 75, line));
}

TEST(LineGraphViewTest, AnUndrawableRangeIsRefusedAndOddValuesStayOnTheView) {
    test::configureConstantsForTests();
    LineGraphView graph;
    // Values are scaled against the maximum, so zero, negative and non-finite ones are turned down
    // and the earlier maximum stays in force.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(graph.setMaxHeight(bad));
        EXPECT_EQ(graph.maxHeight(), LineGraphView::defaultMaxHeight);
    }
    EXPECT_TRUE(graph.setMaxHeight(0.2));
    EXPECT_EQ(graph.maxLabelText(), "200ms");
    // Values that are not finite land on the base line, even positive infinity, while a huge
    // negative one is held at one view height below zero. The coordinates thus stay within a range
    // that can be painted.
    const auto points = graph.points({std::nan(""), std::numeric_limits<double>::infinity(), -1e300}, 300, 100);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(100, 0));
    EXPECT_EQ(points[2], QPointF(200, -100));
    // More series than colours: the colours go round.
    EXPECT_EQ(graph.colorAt(6), graph.colorAt(0));
    EXPECT_EQ(graph.colorAt(3), QColor(Qt::red));
    graph.resize(120, 60);
    // Painting has to get through a NaN, a series without points and values of 5 to 35 times the
    // maximum of 0.2; the test asks for no particular picture.
    graph.setDataSource({{0.01, std::nan("")}, {}, {1, 2, 3, 4, 5, 6, 7}});
    graph.setTitle(QString("HEVC frames"));
    EXPECT_FALSE(graph.grab().isNull());
}

// Takes the place of the system clipboard. The optional tells a cleared clipboard from one that
// holds an empty string.
class RecordingClipboard final : public Clipboard {
public:
    void clearContents() override { text.reset(); }
    void setString(const std::string& value) override { text = value; }
    std::optional<std::string> text;
};

using test::pumpUntil;

std::vector<std::pair<QString, qlonglong>> rowsOf(const QAbstractItemModel& model) {
    std::vector<std::pair<QString, qlonglong>> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.emplace_back(model.index(row, 0).data().toString(),
                          model.index(row, 0).data(DebugLogModel::countRole).toLongLong());
    return rows;
}

TEST(DebugLogPageTest, RepeatsOfTheRealLogCollapseAndASelectionCopiesOnlyTheText) {
    test::configureConstantsForTests();
    DebugEnvironment environment;
    environment.main = &MainLoop::shared();
    environment.logs = Log::logs();
    std::unique_ptr<DebugLogPage> page(make<DebugLogPage>(environment));
    auto& model = page->logs();

    // Logged from another thread, as the engine does.
    std::thread([] {
        for (int i = 0; i < 3; ++i) Log::error("x");
    }).join();
    // The join guarantees that the three messages were logged, not that the page has them: they
    // reach the model through the main loop, which runs inside pumpUntil. The wait is for a count
    // of 3, because the row may already exist with a lower one.
    ASSERT_TRUE(pumpUntil([&] {
        return model.rowCount() == 1 && model.index(0, 0).data(DebugLogModel::countRole) == 3;
    })) << model.rowCount();
    EXPECT_EQ(rowsOf(model), (std::vector<std::pair<QString, qlonglong>>{{"x", 3}}));

    Log::warning("A");
    Log::debug("B");
    Log::error("A");
    ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 4; }));
    EXPECT_EQ(rowsOf(model), (std::vector<std::pair<QString, qlonglong>>{{"A", 1}, {"B", 1}, {"A", 1}, {"x", 3}}));

    auto clipboard = std::make_shared<RecordingClipboard>();
    // The general clipboard is shared by the whole process, so the recorder is installed just for
    // the selection and taken out again at the end.
    Clipboard::setGeneral(clipboard);
    // Selecting the row is enough to copy it. Row 3 is the oldest and has a count of 3, and the
    // count must not turn up in the copied text.
    page->tableView->setCurrentIndex(model.index(3, 0));
    EXPECT_EQ(clipboard->text, "x");
    Clipboard::setGeneral(nullptr);
}

TEST(DebugLogModelTest, AFullLogDropsItsOldestRow) {
    test::configureConstantsForTests();
    DebugLogModel model(2);
    // The second "two" raises a count and takes no row, so it is "three" that pushes out "one".
    for (const char* message : {"one", "two", "two", "three"}) model.add(message);
    EXPECT_EQ(rowsOf(model), (std::vector<std::pair<QString, qlonglong>>{{"three", 1}, {"two", 2}}));
}

TEST(DebugTimingsPageTest, CountersShowAtOnceAndLowRatesAreRed) {
    test::configureConstantsForTests();
    DebugEnvironment environment;
    environment.main = &MainLoop::shared();
    std::unique_ptr<DebugTimingsPage> page(make<DebugTimingsPage>(environment));
    // The environment has no server here, so the zeros must come without one. They are delivered
    // through the main loop, hence the pumping.
    ASSERT_TRUE(pumpUntil([&] {
        return page->networkFPSLabel->text() == "0fps" && page->pipelineFPSLabel->text() == "0fps" &&
               page->networkDiscardedFramesLabel->text() == "0" && page->dalDiscardedFramesLabel->text() == "0";
    }));
    const QColor standard = page->palette().color(QPalette::WindowText);
    QLabel& label = *page->decoderFPSLabel;
    // One label goes through the rates in turn, so the step from 26 to 27 also checks that red is
    // taken back.
    const std::tuple<int, QColor> rates[] = {
        {0, standard}, {1, QColor(Qt::red)}, {26, QColor(Qt::red)}, {27, standard}, {255, standard}};
    for (const auto& [fps, colour] : rates) {
        DebugTimingsPage::showRate(label, static_cast<std::uint8_t>(fps), true);
        EXPECT_EQ(label.text(), QString::number(fps) + "fps");
        EXPECT_EQ(label.palette().color(QPalette::WindowText), colour) << fps;
    }
    // The capture session's rate keeps its colour.
    QLabel& capture = *page->captureSessionFPSLabel;
    const QColor before = capture.palette().color(QPalette::WindowText);
    DebugTimingsPage::showRate(capture, 5, false);
    EXPECT_EQ(capture.text(), "5fps");
    EXPECT_EQ(capture.palette().color(QPalette::WindowText), before);
}

class StubSession final : public CaptureSessionProtocol {
public:
    AnyPublisher<std::optional<SampleBuffer>> output() const override { return {}; }
    bool isRunning() const override { return true; }
    void start() override {}
    void stop() override {}
};

TEST(DebugWindowTest, TabsInOrderAndTheCaptureTableRefreshesEverySecond) {
    test::configureConstantsForTests();
    test::TempDir dir;
    NetworkServerManager::Options options;
    // Port 0 lets the system pick a free one and the socket goes into the temporary directory, so
    // the server does not clash with another that is running.
    options.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
    options.dalSocketPath = (dir / "camera.socket").string();
    SorvenNotificationCenter notificationCenter;
    auto server = NetworkServerManager::make(MainLoop::shared(), notificationCenter, test::bodyBudget(), options);
    // Time on this executor moves when the test advances it, which lets the one-second refresh be
    // checked to the millisecond without waiting.
    VirtualExecutor main;
    auto session = std::make_shared<StubSession>();
    auto vision = std::make_shared<VisionManager>(main, main.clock());
    DebugEnvironment environment;
    environment.main = &main;
    environment.server = server.get();
    // The page gets functions instead of maps, so it can ask afresh at a refresh. They refer to
    // locals by reference, and the window is declared after those so that it is destroyed first.
    environment.captureSessions = [&] {
        return std::map<std::string, std::shared_ptr<CaptureSessionProtocol>>{{"screen", session}};
    };
    environment.phoneVision = [&] { return std::map<std::string, std::shared_ptr<VisionManager>>{{"PHONE", vision}}; };
    std::unique_ptr<DebugWindowController> window(make<DebugWindowController>(environment));

    QStringList tabs;
    for (int i = 0; i < window->tabViewController()->count(); ++i) tabs << window->tabViewController()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"FPS", "VideoPipeline", "Networking", "DAL", "Decoder", "Logs", "Capture", "Account",
                                 "API"}));

    auto& capture = window->capture()->model();
    QStringList headers;
    for (int column = 0; column < capture.columnCount(); ++column)
        headers << capture.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"ID", "Type", "Running", "Detecting Faces", "Masking Person"}));

    // Nothing until the page is shown and its first second has passed.
    main.advance(2s);
    EXPECT_EQ(capture.rowCount(), 0);
    window->showWindow();
    // Capture is not the first tab, so the page is shown by this call and its second counts from
    // here: nothing after 999 ms, both rows after 1000 ms.
    window->tabViewController()->setCurrentWidget(window->capture());
    main.advance(999ms);
    EXPECT_EQ(capture.rowCount(), 0);
    main.advance(1ms);
    ASSERT_EQ(capture.rowCount(), 2);
    EXPECT_EQ(capture.index(0, 0).data().toString(), "screen");
    EXPECT_EQ(capture.index(0, 1).data().toString(), "StubSession");
    EXPECT_EQ(capture.index(0, 2).data().toString(), "✅");
    EXPECT_EQ(capture.index(1, 1).data().toString(), "Network");
    EXPECT_EQ(capture.index(1, 2).data().toString(), "Unknown");
    // The manager is read again at the next refresh, so one more second is enough for the change
    // to show. Column 3 of row 1 is face detection for the phone.
    vision->setShouldDetectFaces(true);
    main.advance(1s);
    EXPECT_EQ(capture.index(1, 3).data().toString(), "✅");
    window->close();
}

TEST(DebugVideoPipelinePageTest, TheCurrentSceneIsSelectedAndAnUnknownOneSelectsTheFirstRow) {
    test::configureConstantsForTests();
    VirtualExecutor main;
    auto first = Scene::make("First");
    auto second = Scene::make("Second");
    auto timeline = Timeline::make(ProjectContext::standalone(MediaLibrary::shared()));
    timeline->setScenes({first, second});
    timeline->setCurrentScene(second);
    DebugEnvironment environment;
    environment.main = &main;
    environment.currentTimeline = [&] { return timeline; };
    std::unique_ptr<DebugVideoPipelinePage> page(make<DebugVideoPipelinePage>(environment));
    // Updates from the timeline wait on the executor until it is run, so each change below is
    // followed by runPending before the list is read.
    main.runPending();
    ASSERT_EQ(page->scenesTableView->count(), 2);
    EXPECT_EQ(page->scenesTableView->item(0)->text(), "First");
    EXPECT_EQ(page->scenesTableView->currentRow(), 1);

    // This scene was never added to the timeline, so it matches no row and the selection moves
    // from row 1 to row 0.
    timeline->setCurrentScene(Scene::make("Elsewhere"));
    main.runPending();
    EXPECT_EQ(page->scenesTableView->currentRow(), 0);

    timeline->setScenes({});
    main.runPending();
    EXPECT_EQ(page->scenesTableView->count(), 0);
}

TEST(DebugDecoderPageTest, OnlyKnownChangedValuesAreWritten) {
    test::configureConstantsForTests();
    VirtualExecutor main;
    Published<std::optional<bool>> hardware{std::nullopt};
    DebugEnvironment environment;
    environment.main = &main;
    environment.hardwareDecoding = hardware.publisher();
    std::unique_ptr<DebugDecoderPage> page(make<DebugDecoderPage>(environment));
    QLabel& label = *page->decoderUsingHardwareAccelerationLabel;
    main.runPending();
    EXPECT_EQ(label.text(), "-");
    hardware.set(true);
    main.runPending();
    EXPECT_EQ(label.text(), "true");
    // A text the page never writes serves as a marker: if the repeated true or the absent value
    // caused a write, the marker would be gone.
    label.setText("marked");
    hardware.set(true);
    hardware.set(std::nullopt);
    main.runPending();
    EXPECT_EQ(label.text(), "marked");
    hardware.set(false);
    main.runPending();
    EXPECT_EQ(label.text(), "false");
}

QColor textColour(const QLabel& label) { return label.palette().color(QPalette::WindowText); }

TEST(DebugUserPageTest, FlagsResetAndTheUserFollowsSignInAndOut) {
    test::configureConstantsForTests();
    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    UserDefault<bool> notice{"shouldShowLibraryNotification", std::nullopt, store};
    UserDefault<std::string> launched{"lastLaunchedVersion", std::nullopt, store};
    // Both are set before the page exists, so that it has stored values to show: a version equal
    // to the current one reads as already launched. A true flag is green, a false one red.
    notice.setWrappedValue(false);
    launched.setWrappedValue("2.0");
    SorvenNotificationCenter notificationCenter;
    DebugEnvironment environment;
    environment.notifications = &notificationCenter;
    environment.shouldShowLibraryNotification = &notice;
    environment.lastLaunchedVersion = &launched;
    environment.currentVersion = "2.0";
    std::unique_ptr<DebugUserPage> page(make<DebugUserPage>(environment));
    page->show();

    // Nobody signed in: the fields keep their first texts, no sign-out.
    EXPECT_TRUE(page->buttonSignOut->isHidden());
    EXPECT_EQ(page->textFieldName->text(), "-");
    EXPECT_EQ(page->textFieldAlreadyLaunchedCurrentVersion->text(), "true");
    EXPECT_EQ(textColour(*page->textFieldAlreadyLaunchedCurrentVersion), QColor(0, 255, 0));
    EXPECT_EQ(page->textFieldShouldShowLibraryNotification->text(), "false");
    EXPECT_EQ(textColour(*page->textFieldShouldShowLibraryNotification), QColor(255, 0, 0));

    // The click removes the stored version instead of emptying it, and nothing stored does not
    // equal 2.0, so the flag turns false and red without reopening the page.
    page->buttonAlreadyLaunchedCurrentVersionClicked();
    EXPECT_FALSE(launched.wrappedValue());
    EXPECT_EQ(page->textFieldAlreadyLaunchedCurrentVersion->text(), "false");
    EXPECT_EQ(textColour(*page->textFieldAlreadyLaunchedCurrentVersion), QColor(255, 0, 0));
    page->buttonResetShouldShowLibraryNotificationClicked();
    EXPECT_EQ(notice.wrappedValue(), true);
    EXPECT_EQ(page->textFieldShouldShowLibraryNotification->text(), "true");

    User user;
    user.name = "Ann Example";
    user.email = "ann@example.test";
    user.id = "u-1";
    // Observers are called before notify returns, so the labels can be checked on the next line
    // with no loop run in between.
    notificationCenter.notify<UserLoggedStateChanges>([&](UserLoggedStateChanges& o) { o.userLoggedIn(user); });
    EXPECT_EQ(page->textFieldName->text(), "Ann Example");
    EXPECT_EQ(page->textFieldEmail->text(), "ann@example.test");
    EXPECT_EQ(page->textFieldId->text(), "u-1");
    EXPECT_EQ(page->textFieldCalendarConnected->text(), "false");
    EXPECT_FALSE(page->buttonSignOut->isHidden());

    notificationCenter.notify<UserLoggedStateChanges>([](UserLoggedStateChanges& o) { o.userLoggedOut(); });
    EXPECT_EQ(page->textFieldName->text(), "-");
    EXPECT_EQ(page->textFieldCalendarConnected->text(), "-");
    EXPECT_TRUE(page->buttonSignOut->isHidden());

    // A page that has gone hears nothing more.
    page.reset();
    // The page must have withdrawn as an observer when destroyed, or this call would reach a
    // deleted object. Nothing is left to compare: getting through is the result.
    notificationCenter.notify<UserLoggedStateChanges>([&](UserLoggedStateChanges& o) { o.userLoggedIn(user); });
}

TEST(DebugAPIPageTest, TheLogIsRenderedWithoutSecretsAndAnEmptyStoreIsEmpty) {
    test::configureConstantsForTests();
    DebugAPIHelper store;
    DebugEnvironment environment;
    environment.api = &store;
    std::unique_ptr<DebugAPIPage> empty(make<DebugAPIPage>(environment));
    EXPECT_EQ(empty->textView->toPlainText(), "");

    DebugAPIHelper::APIInteraction request;
    request.httpMethod = "post";
    request.urlRequest = "https://api.test/login";
    request.parameters = "Authorization: Bearer s3cr3t";
    request.statusCode = 401;
    store.record(request);
    std::unique_ptr<DebugAPIPage> page(make<DebugAPIPage>(environment));
    const QString text = page->textView->toPlainText();
    EXPECT_TRUE(text.contains("Request: Post on https://api.test/login"));
    EXPECT_TRUE(text.contains("Authorization: <redacted>"));
    EXPECT_FALSE(text.contains("s3cr3t"));
    EXPECT_TRUE(text.contains(QString(60, '=')));
    // Captions in bold green.
    QTextCursor cursor(page->textView->document());
    // A cursor reports the format of the character before it, so the position is moved one past
    // the start of the caption to read its first letter.
    cursor.setPosition(text.indexOf("Status code:") + 1);
    EXPECT_TRUE(cursor.charFormat().font().bold());
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 255, 0));
}

}  // namespace
}  // namespace sorven::debugwindow
