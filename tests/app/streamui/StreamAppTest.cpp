// The real application under the test X server with a simulated phone:
// the title bar's stream item opens the sheet; the address and key typed
// into it reach the settings and the keyring; Stream publishes the program
// picture and sound to the test run's nginx-rtmp (h264 1920x1080 and aac),
// End Stream ends it; no log line carries the key. Screenshots of the sheet
// idle and live are kept. The sheet's fields and buttons are found over the
// accessibility bus by name. Without a keyring the key typed streams all the
// same and the sheet says it is not remembered; a keyring that restarts
// under the running application serves its next stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <map>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }

// Where a button's title (or progress bar) is: the box of the pixels that
// stand out from the plate's own colour (its most common one).
QRect titleBox(const QImage& image) {
    std::map<QRgb, int> histogram;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++histogram[image.pixel(x, y)];
    if (histogram.empty()) return {};
    const int plate = qGray(std::max_element(histogram.begin(), histogram.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - plate) > 50) box |= QRect(x, y, 1, 1);
    return box;
}

// The title of the button `button` as a screenshot of the screen shows it,
// looked for inside the plate, clear of its rounded edge; an empty box when
// the button does not show.
QRect shownTitle(const test::AccessibleApplication& widgets, const test::Accessible& button, const fs::path& png) {
    const auto widget = widgets.find(button);
    if (!widget || !widget->has("enabled")) return {};
    const auto screen = test::windowShot("root", png);
    if (!screen) return {};
    return titleBox(screen->copy(QRect(widget->centre() - QPoint(60, 12), QSize(120, 24))));
}

// Whether nginx recorded a stream of real pictures at `published`.
bool recorded(const fs::path& published) {
    return test::eventually([&] { return fs::exists(published) && fs::file_size(published) > 200'000; },
                            test::kHangDeadline);
}

// The services the application streams with: the test X server,
// PipeWire, Avahi for the phone, a keyring and the RTMP server.
class StreamAppTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "gnome-keyring");
        const char* server = std::getenv("SORVEN_TEST_RTMP_URL");
        const char* folder = std::getenv("SORVEN_TEST_RTMP_RECORD");
        SORVEN_REQUIRE_SERVICE(server && folder, "nginx-rtmp");
        url = server;
        records = folder;
    }

    // The application on `widgets`' bus, its main window showing, and a
    // simulated phone whose pictures it streams.
    std::unique_ptr<test::ToolProcess> startWithPhone(const test::ApplicationUnderTest& home,
                                                      const test::AccessibleApplication& widgets) {
        auto app = home.start({}, widgets.environment());
        if (test::ApplicationUnderTest::waitForMainWindow().empty()) return nullptr;
        phone = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", "PHONE-1", "--device-name", "Sim", "--browse", "--service-type",
                                     test::uniqueServiceType(), "--pattern", "--size", "320x180", "--fps", "30"},
            home.environment());
        return app;
    }

    std::string url;
    fs::path records;
    std::unique_ptr<test::ToolProcess> phone;
};

TEST_F(StreamAppTest, TheSheetStreamsToTheServerAndKeepsTheKeySecret) {
    const std::string key = "k";
    const fs::path published = records / (key + ".flv");
    fs::remove(published);

    // The stream the server records under the key's name is the one every
    // test process shares, so the whole test takes its turn.
    test::StreamKeyTurn streamKeyTurn;
    // A returning user: no library notice or system-requirements notice
    // takes the window's focus.
    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    // The application's session bus is the accessibility helper's, with a
    // new keyring of its own: no key stored yet, so the sheet opens with an
    // empty key field.
    ASSERT_TRUE(widgets.startKeyring()) << "no keyring on the accessibility helper's session bus";
    const auto app = startWithPhone(home, widgets);
    ASSERT_TRUE(app) << "the main window did not show";

    const fs::path artifacts = fs::path(SORVEN_STREAMUI_ARTIFACTS);
    fs::create_directories(artifacts);
    // 1. The title bar's stream item opens the sheet.
    const test::Accessible urlField{"Stream URL", "text"};
    ASSERT_TRUE(widgets.click({"Go Live", "push button"})) << "no stream item showed; showing:\n"
                                                           << widgets.showingNames();
    ASSERT_TRUE(widgets.waitUntilShowing(urlField))
        << "the stream item did not open the sheet; see "
        << (test::windowShot("root", artifacts / "app-screen.png"), artifacts / "app-screen.png") << "; showing:\n"
        << widgets.showingNames();

    // 2. The address, then the key, typed into the sheet; the key is masked,
    // so the keyring says when it is in.
    ASSERT_TRUE(widgets.typeInto(urlField, url))
        << "the address field never held " << url << "; it holds \""
        << widgets.find(urlField).value_or(test::AccessibleWidget{}).text << "\"";
    std::string found;
    const auto keyInKeyring = [&] {
        return test::eventually(
            [&] {
                found = widgets.onThisBus("secret-tool search --all account streamKey 2>&1");
                return found.find("secret = " + key + "\n") != std::string::npos;
            },
            30s);
    };
    EXPECT_TRUE(widgets.typeInto({"Stream Key", "filler", 0, false, "password text|text"}, key, test::kHangDeadline,
                                 [&](const test::AccessibleWidget&) { return keyInKeyring(); }))
        << "the key field never took the key";
    ASSERT_TRUE(keyInKeyring()) << "the key did not reach the keyring: " << found;

    // Both fields filled: "Stream" turns opaque and takes clicks.
    const test::Accessible streamButton{"Stream", "push button"}, endButton{"End Stream", "push button"};
    QRect idleTitle;
    ASSERT_TRUE(test::eventually(
        [&] {
            idleTitle = shownTitle(widgets, streamButton, artifacts / "app-stream-sheet-idle.png");
            return idleTitle.height() > 7;
        },
        test::kHangDeadline))
        << "no title on the stream button; see " << (artifacts / "app-stream-sheet-idle.png") << "; showing:\n"
        << widgets.showingNames();

    // 3. Stream: live once the button says "End Stream" (wider than
    // "Stream", and a line of text rather than the thin progress bar), and
    // the server records the stream.
    const auto clickedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(widgets.click(streamButton));
    const auto isEndStream = [&](const QRect& title) {
        return title.width() > idleTitle.width() * 14 / 10 && title.height() > 7;
    };
    EXPECT_TRUE(test::eventually(
        [&] { return isEndStream(shownTitle(widgets, endButton, artifacts / "app-stream-sheet-live.png")); },
        test::kHangDeadline))
        << "never live; see " << (artifacts / "app-stream-sheet-live.png") << "; showing:\n"
        << widgets.showingNames();
    std::fprintf(stderr, "live %.1f s after the click\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - clickedAt).count());
    ASSERT_TRUE(recorded(published)) << "nginx recorded no stream at " << published;

    // 4. End Stream: the recording is complete.
    ASSERT_TRUE(widgets.click(endButton)) << "no End Stream button showed; showing:\n" << widgets.showingNames();
    std::string probe;
    EXPECT_TRUE(test::eventually(
        [&] {
            probe = run("ffprobe -v error -show_entries stream=codec_name,width,height -of json '" +
                        published.string() + "' 2>&1");
            return probe.find("\"h264\"") != std::string::npos && probe.find("\"aac\"") != std::string::npos;
        },
        test::kHangDeadline))
        << probe;
    const auto streams = nlohmann::json::parse(probe, nullptr, false);
    ASSERT_TRUE(streams.is_object()) << probe;
    for (const auto& stream : streams["streams"]) {
        if (stream.value("codec_name", "") != "h264") continue;
        EXPECT_EQ(stream.value("width", 0), 1920);
        EXPECT_EQ(stream.value("height", 0), 1080);
    }

    // 5. No line of the run's log names the key's stream.
    phone->stop();
    app->stop();
    for (const std::string& line : app->errorLines()) {
        EXPECT_EQ(line.find(url + "/" + key), std::string::npos) << line;
        EXPECT_EQ(line.find("live/" + key), std::string::npos) << line;
    }
}

TEST_F(StreamAppTest, WithoutAKeyringTheTypedKeyStreamsAndARestartedKeyringServesTheNextStream) {
    // Keys of this run's own: the server records each stream under its key.
    const std::string suffix = std::to_string(::getpid());
    const std::string typed = "typed-" + suffix, stored = "stored-" + suffix;
    for (const std::string& key : {typed, stored}) fs::remove(records / (key + ".flv"));

    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    // A session bus that starts no service when asked: no keyring at all.
    test::AccessibleApplication widgets("Sorven", test::AccessibleApplication::BusActivation::none);
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const auto app = startWithPhone(home, widgets);
    ASSERT_TRUE(app) << "the main window did not show";
    const fs::path artifacts = fs::path(SORVEN_STREAMUI_ARTIFACTS);
    fs::create_directories(artifacts);
    const test::Accessible urlField{"Stream URL", "text"};
    const test::Accessible keyField{"Stream Key", "filler", 0, false, "password text|text"};
    const test::Accessible streamButton{"Stream", "push button"}, endButton{"End Stream", "push button"};
    ASSERT_TRUE(widgets.click({"Go Live", "push button"})) << widgets.showingNames();
    ASSERT_TRUE(widgets.waitUntilShowing(urlField)) << widgets.showingNames();
    ASSERT_TRUE(widgets.typeInto(urlField, url));
    // Stream until the server has pictures under `key`, then End Stream.
    const auto streamUnder = [&](const std::string& key, const std::string& shot) {
        ASSERT_TRUE(widgets.click(streamButton));
        EXPECT_TRUE(recorded(records / (key + ".flv")))
            << "nothing reached the server under " << key << "; see "
            << (test::windowShot("root", artifacts / shot), artifacts / shot) << "; showing:\n"
            << widgets.showingNames();
        ASSERT_TRUE(widgets.click(endButton)) << widgets.showingNames();
    };

    // 1. No keyring: the sheet says the key is not remembered, and Stream
    // sends under the key typed.
    const test::Accessible notRemembered{"The stream key will be used until Sorven quits but not remembered", "label",
                                         0, true};
    EXPECT_TRUE(
        widgets.typeInto(keyField, typed, test::kHangDeadline,
                         [&](const test::AccessibleWidget&) {
                             return widgets.waitUntilShowing(notRemembered, std::chrono::seconds(30)).has_value();
                         }))
        << "never said the key is not remembered; showing:\n"
        << widgets.showingNames();
    test::windowShot("root", artifacts / "app-stream-sheet-not-remembered.png");
    streamUnder(typed, "app-no-keyring.png");

    // 2. A keyring comes, takes the next key, and restarts.
    ASSERT_TRUE(widgets.waitUntilShowing(streamButton)) << widgets.showingNames();
    ASSERT_TRUE(widgets.startKeyring());
    std::string found;
    EXPECT_TRUE(widgets.typeInto(keyField, stored, test::kHangDeadline,
                                 [&](const test::AccessibleWidget&) {
                                     return test::eventually(
                                         [&] {
                                             found =
                                                 widgets.onThisBus("secret-tool search --all account streamKey 2>&1");
                                             return found.find("secret = " + stored + "\n") != std::string::npos;
                                         },
                                         std::chrono::seconds(30));
                                 }))
        << "the key did not reach the keyring: " << found;
    widgets.stopKeyring();
    ASSERT_TRUE(widgets.startKeyring());

    // 3. The next stream reads the key from the restarted keyring.
    streamUnder(stored, "app-keyring-restarted.png");

    phone->stop();
    app->stop();
    for (const std::string& line : app->errorLines())
        for (const std::string& key : {typed, stored}) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

}  // namespace
}  // namespace sorven
