// The real application with no phone, streaming its first scene (the
// phone's, which then has no picture) to an nginx of the test's own: the
// server records video at the stream's frame rate and sound, counted on the
// recording's own time line, and the video is the pause picture. A server
// that hangs (every process of it stopped) ends the broadcast within
// seconds, though the pause picture fills its buffers only slowly, and one
// that goes away ends it too: each time the sheet, closed by then, opens
// again with the stream no longer live and says why. The sheet is read over
// the accessibility bus.
#include <gtest/gtest.h>

#include <sstream>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "live/broadcast/BroadcastTestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PacketCounts {
    int video = 0, audio = 0;
    double lastVideoSeconds = 0;
};

// The packets of the recording so far whose times fall before `before`
// seconds; the file may still be growing.
PacketCounts countPackets(const fs::path& recording, double before) {
    PacketCounts counts;
    std::istringstream lines(test::shellOutput(
        "ffprobe -v quiet -show_entries packet=codec_type,pts_time -of csv=p=0 '" + recording.string() + "'"));
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string kind = line.substr(0, comma);
        const double seconds = std::atof(line.c_str() + comma + 1);
        if (kind == "video") counts.lastVideoSeconds = std::max(counts.lastVideoSeconds, seconds);
        if (seconds >= before) continue;
        if (kind == "video") ++counts.video;
        if (kind == "audio") ++counts.audio;
    }
    return counts;
}

TEST(LiveWithoutThePhoneEndToEndTest, TheStreamCarriesThePausePictureAndSilenceAndSaysWhyItEnded) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    SORVEN_REQUIRE_SERVICE(test::PrivateRtmpServer::installed(), "nginx-rtmp");
    test::PrivateRtmpServer server;
    ASSERT_TRUE(server.running()) << "the test's nginx did not start";
    const std::string key = "no-phone";
    const fs::path recording = server.recording(key);

    test::ApplicationUnderTest home{{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    ASSERT_TRUE(widgets.startKeyring()) << "no keyring on the accessibility helper's session bus";
    const auto app = home.start({}, widgets.environment());
    ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << "the main window did not show";

    const test::Accessible urlField{"Stream URL", "text"};
    ASSERT_TRUE(widgets.click({"Go Live", "push button"})) << "showing:\n" << widgets.showingNames();
    ASSERT_TRUE(widgets.waitUntilShowing(urlField)) << "showing:\n" << widgets.showingNames();
    ASSERT_TRUE(widgets.typeInto(urlField, server.url()));
    const auto keyInKeyring = [&] {
        return test::eventually(
            [&] {
                return widgets.onThisBus("secret-tool search --all account streamKey 2>&1")
                           .find("secret = " + key + "\n") != std::string::npos;
            },
            30s);
    };
    EXPECT_TRUE(widgets.typeInto({"Stream Key", "filler", 0, false, "password text|text"}, key, test::kHangDeadline,
                                 [&](const test::AccessibleWidget&) { return keyInKeyring(); }));
    ASSERT_TRUE(keyInKeyring()) << "the key did not reach the keyring";

    // 1. Live with nothing on the program: ten seconds of the recording hold
    // pictures at 30 a second and sound at 48000/1024 AAC frames a second
    // (80 % of each, for encoder start-up and a busy machine).
    const test::Accessible streamButton{"Stream", "push button"}, endButton{"End Stream", "push button"};
    ASSERT_TRUE(widgets.click(streamButton));
    ASSERT_TRUE(widgets.waitUntilShowing(endButton)) << "never live; showing:\n" << widgets.showingNames();
    constexpr double seconds = 10;
    PacketCounts counts;
    EXPECT_TRUE(test::eventually(
        [&] {
            counts = countPackets(recording, seconds);
            return counts.lastVideoSeconds >= seconds;
        },
        test::kHangDeadline))
        << "the server recorded " << counts.video << " pictures up to " << counts.lastVideoSeconds << " s in "
        << recording;
    EXPECT_GE(counts.video, 0.8 * 30 * seconds);
    EXPECT_GE(counts.audio, 0.8 * 48000.0 / 1024 * seconds);
    std::fprintf(stderr, "%d pictures and %d sound packets in the first %.0f s\n", counts.video, counts.audio, seconds);
    // The picture is the pause picture (a black one is 18 dB from it).
    const fs::path pausePicture = test::binaryDirectory() / ".." / "share" / "sorven" / "BeRightBack.png";
    const std::string comparison = test::shellOutput(
        "ffmpeg -nostdin -v info -ss 5 -i '" + recording.string() + "' -i '" + pausePicture.string() +
        "' -lavfi '[0:v]scale=1920:1080,format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr' -frames:v 1 -f null - "
        "2>&1");
    const auto average = comparison.find("average:");
    ASSERT_NE(average, std::string::npos) << comparison;
    const double decibels = std::atof(comparison.c_str() + average + 8);
    std::fprintf(stderr, "the picture is %.1f dB from the pause picture\n", decibels);
    EXPECT_GT(decibels, 30.0) << comparison;

    // 2. The sheet closed, the server hung: the sheet comes back, no longer
    // live, and says the server stopped answering. The pause picture alone
    // would take more than a minute to fill the server's buffers; the
    // broadcaster's pings tell within 15 s (its own measure is checked in
    // the broadcaster's tests; here the slack is for a busy machine).
    ASSERT_TRUE(widgets.click({"Close", "push button"}));
    ASSERT_TRUE(widgets.waitUntilGone(endButton)) << "showing:\n" << widgets.showingNames();
    const auto frozenAt = std::chrono::steady_clock::now();
    server.freeze();
    const test::Accessible hung{"The stream server stopped answering.", "label"};
    EXPECT_TRUE(widgets.waitUntilShowing(hung)) << "showing:\n" << widgets.showingNames();
    const auto hungSaid = std::chrono::steady_clock::now() - frozenAt;
    std::fprintf(stderr, "said %.1f s after the server hung\n", std::chrono::duration<double>(hungSaid).count());
    EXPECT_LT(hungSaid, 30s);
    // The broadcaster's own measure, in the application's log: the server
    // had sent nothing for less than 15 s when the broadcast was ended.
    std::optional<double> silence;
    const std::string silent = "the server has sent nothing for ";
    for (const std::string& line : app->errorLines())
        if (const auto at = line.find(silent); at != std::string::npos)
            silence = std::atof(line.c_str() + at + silent.size());
    EXPECT_TRUE(silence && *silence < 15) << "no word of the unanswered pings in the log";
    const fs::path artifacts = fs::path(SORVEN_STREAMUI_ARTIFACTS);
    fs::create_directories(artifacts);
    test::windowShot("root", artifacts / "app-stream-server-stopped-answering.png");
    EXPECT_TRUE(widgets.waitUntilShowing(streamButton)) << "showing:\n" << widgets.showingNames();
    EXPECT_FALSE(widgets.find(endButton).has_value());
    server.thaw();

    // 3. Live again, the sheet closed, the server stopped: the sheet comes
    // back, no longer live, and says why.
    ASSERT_TRUE(widgets.click(streamButton));
    ASSERT_TRUE(widgets.waitUntilShowing(endButton)) << "never live again; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(widgets.click({"Close", "push button"}));
    ASSERT_TRUE(widgets.waitUntilGone(endButton)) << "showing:\n" << widgets.showingNames();
    const auto stoppedAt = std::chrono::steady_clock::now();
    server.stop();
    const test::Accessible why{"The stream server closed the connection.", "label"};
    EXPECT_TRUE(widgets.waitUntilShowing(why)) << "showing:\n" << widgets.showingNames();
    std::fprintf(stderr, "said %.1f s after the server stopped\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count());
    EXPECT_TRUE(widgets.waitUntilShowing(streamButton)) << "showing:\n" << widgets.showingNames();
    EXPECT_FALSE(widgets.find(endButton).has_value());

    app->stop();
    for (const std::string& line : app->errorLines()) EXPECT_EQ(line.find("live/" + key), std::string::npos) << line;
}

}  // namespace
}  // namespace sorven
