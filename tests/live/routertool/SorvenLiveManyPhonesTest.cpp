// sorven-live's video router with many links at once, between processes:
// sixteen phone-sim phones streaming a 320x240 clip over loopback TCP, each
// to be decoded in full; and one honest phone beside eight links that
// announce a phone and then send nothing but 6-byte junk as video, from
// bare sockets on other loopback addresses as other hosts would. The
// router's pictures are counted from its per-second "pictures" lines; the
// project shows only a screen that stays silent, so nothing but decoding
// happens to the phones' pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/Scene.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/RawPeer.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::RawPeer;
using test::ToolProcess;
using namespace std::chrono_literals;

class SorvenLiveManyPhonesTest : public testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.path().c_str(), 0700);
        // A key frame every ten pictures, each with its parameter sets, so a
        // phone that links in the middle of the clip loses little of it.
        clip_ = test::sharedClip(
                    "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 300 -pix_fmt yuv420p -c:v libx265 "
                    "-preset ultrafast -x265-params keyint=10:bframes=0:open-gop=0:repeat-headers=1:log-level=error",
                    "hevc")
                    .string();
        ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";
        auto screen = Scene::make("Screen");
        screen->setBaseLayer(
            Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(1))));
        std::ofstream(project()) << json::array({screen->toJson()}).dump();

        live =
            std::make_unique<ToolProcess>((test::binaryDirectory() / "sorven-live").string(),
                                          std::vector<std::string>{"--project", project(), "--seconds", "600", "--port",
                                                                   "0", "--no-usb", "--service-type", serviceType},
                                          environment());
        const auto listening = live->waitForEvent("listening", 120s);
        ASSERT_TRUE(listening) << "sorven-live did not listen";
        port = (*listening)["port"].get<int>();
    }

    const std::string& clip() const { return clip_; }
    std::string project() const { return (dir / "project.json").string(); }
    // No display: the screen scene stays silent.
    ToolProcess::Environment environment() const {
        return {{"XDG_RUNTIME_DIR", dir.path().string()}, {"XDG_CONFIG_HOME", dir.path().string()}, {"DISPLAY", ""}};
    }

    // A phone streaming the clip, `frames` pictures of it or without end;
    // started once it has linked, so that the links from this one address
    // that have not yet said which phone they are stay few.
    std::unique_ptr<ToolProcess> startPhone(const std::string& deviceID, std::optional<int> frames) {
        std::vector<std::string> args{"--device-id", deviceID, "--connect",      "127.0.0.1:" + std::to_string(port),
                                      "--hevc",      clip(),   "--service-type", serviceType};
        if (frames) args.insert(args.end(), {"--frames", std::to_string(*frames)});
        auto phone =
            std::make_unique<ToolProcess>((test::binaryDirectory() / "phone-sim").string(), args, environment());
        const auto linked = phone->waitFor(
            [](const json& e) { return e.value("event", "") == "connected" && e.value("value", false); }, 60s);
        EXPECT_TRUE(linked) << deviceID << " did not link";
        return phone;
    }

    // The router's decoded pictures of each phone, by the second of
    // sorven-live's run they came in.
    std::map<std::int64_t, std::map<std::string, int>> picturesBySecond() const {
        std::map<std::int64_t, std::map<std::string, int>> seconds;
        for (const auto& e : live->events("pictures"))
            for (const auto& [phone, count] : e["phones"].items())
                seconds[e.value("second", 0)][phone] = count.get<int>();
        return seconds;
    }
    std::map<std::string, int> picturesInAll() const {
        std::map<std::string, int> total;
        for (const auto& [second, phones] : picturesBySecond())
            for (const auto& [phone, count] : phones) total[phone] += count;
        return total;
    }
    std::int64_t lastReportedSecond() const {
        const auto reports = live->events("pictures");
        return reports.empty() ? 0 : reports.back().value("second", 0);
    }

    test::TempDir dir;
    std::string clip_;
    const std::string serviceType = "_slm" + std::to_string(::getpid() % 100000) + "._tcp";
    std::unique_ptr<ToolProcess> live;
    int port = 0;
};

TEST_F(SorvenLiveManyPhonesTest, SixteenPhonesStreamingAtOnceEachHaveNearlyAllTheirPicturesDecoded) {
    constexpr int phones = 16;
    // Twenty seconds each: what a phone loses while it links (up to a key
    // frame's distance, or a little more) stays a small share.
    constexpr int frames = 600;
    std::vector<std::unique_ptr<ToolProcess>> sims;
    for (int i = 0; i < phones; ++i) sims.push_back(startPhone("phone-" + std::to_string(i), frames));

    // What each phone sent over its link (pictures taken before it linked
    // were never sent).
    std::map<std::string, int> sent;
    for (int i = 0; i < phones; ++i) {
        const auto done = sims[i]->waitForEvent("videoDone", 180s);
        ASSERT_TRUE(done) << "phone-" << i << " did not finish its clip";
        EXPECT_EQ(done->value("failed", -1), 0);
        sent["phone-" + std::to_string(i)] = done->value("sent", 0);
    }
    const auto allDecoded = [&] {
        const auto decoded = picturesInAll();
        for (const auto& [phone, count] : sent) {
            auto it = decoded.find(phone);
            if (it == decoded.end() || it->second * 10 < count * 9) return false;
        }
        return true;
    };
    // The last pictures may still be on their way; a hang guard only.
    test::eventually(allDecoded, 60s);
    const auto decoded = picturesInAll();
    std::cout << "decoded of sent:";
    for (const auto& [phone, count] : sent)
        std::cout << " " << (decoded.count(phone) ? decoded.at(phone) : 0) << "/" << count;
    std::cout << "\n";
    for (const auto& [phone, count] : sent) {
        SCOPED_TRACE(phone);
        EXPECT_GE(count, frames / 2) << "the phone sent too little to judge";
        const int got = decoded.count(phone) ? decoded.at(phone) : 0;
        EXPECT_GE(got * 10, count * 9) << phone << " had " << got << " of its " << count << " pictures decoded";
    }
}

TEST_F(SorvenLiveManyPhonesTest, EightLinksSendingJunkVideoNeverStopAnHonestPhonesPictures) {
    auto honest = startPhone("honest", std::nullopt);
    ASSERT_TRUE(live->waitFor(
        [](const json& e) { return e.value("event", "") == "pictures" && e["phones"].value("honest", 0) > 0; }, 60s))
        << "the honest phone's pictures never came";

    // Each junk link from an address of its own: it announces a phone, then
    // sends 6-byte "access units" without pause, of the unit types the
    // decoder acts on (parameter sets, key and other pictures), so that its
    // decoder keeps reading and never has a picture.
    const std::vector<std::vector<std::uint8_t>> junk{
        {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff}, {0x42, 0x01, 0x01, 0x01, 0x60, 0x00},
        {0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62}, {0x28, 0x01, 0xaf, 0x1d, 0x80, 0x9e},
        {0x02, 0x01, 0xd0, 0x09, 0x7e, 0x10}, {0x00, 0x00, 0x00, 0x01, 0x28, 0x01}};
    std::vector<std::uint8_t> burst;
    for (const auto& unit : junk) {
        const auto framed = RawPeer::frame(RawHEVCData(0, ByteBuffer::copy(unit)));
        burst.insert(burst.end(), framed.begin(), framed.end());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> peersUp{0};
    std::vector<std::thread> peers;
    const std::int64_t junkFrom = lastReportedSecond();
    for (int i = 0; i < 8; ++i)
        peers.emplace_back([&, i] {
            RawPeer peer("127.0.0." + std::to_string(2 + i), port);
            if (!peer.connected() ||
                !peer.send(RawPeer::frame(NetworkDevice::make("junk-" + std::to_string(i), "Junk", nullptr))))
                return;
            ++peersUp;
            while (!stop && peer.send(burst)) {
            }
        });

    // The junk runs until each of its links has been named in the log, and
    // for eight whole seconds of sorven-live's count at least; the seconds
    // at its edges may hold pictures from before and after it.
    constexpr std::int64_t junkSeconds = 8;
    const auto named = [&](int i) {
        for (const auto& line : live->errorLines())
            if (line.find("(device junk-" + std::to_string(i) + ")") != std::string::npos) return true;
        return false;
    };
    const bool allNamed = test::eventually(
        [&] {
            for (int i = 0; i < 8; ++i)
                if (!named(i)) return false;
            return true;
        },
        90s);
    const bool ranLongEnough =
        test::eventually([&] { return lastReportedSecond() >= junkFrom + 2 + junkSeconds; }, 60s);
    const std::int64_t junkUntil = lastReportedSecond();
    const int linked = peersUp.load();
    stop = true;
    for (auto& t : peers) t.join();
    ASSERT_EQ(linked, 8) << "not every junk link could be made";
    ASSERT_TRUE(ranLongEnough);

    const auto seconds = picturesBySecond();
    std::ostringstream counts;
    int secondsWithout = 0;
    for (std::int64_t second = junkFrom + 2; second <= junkUntil; ++second) {
        auto it = seconds.find(second);
        const int got = it == seconds.end() || !it->second.count("honest") ? 0 : it->second.at("honest");
        counts << got << " ";
        secondsWithout += got == 0;
    }
    std::cout << "the honest phone's pictures each second while the junk ran: " << counts.str() << "\n";
    EXPECT_EQ(secondsWithout, 0);

    // Each junk link is named once, with its link and its device.
    EXPECT_TRUE(allNamed) << "not every junk link was named in the log";
    for (int i = 0; i < 8; ++i) {
        int times = 0;
        for (const auto& line : live->errorLines())
            times += line.find("(device junk-" + std::to_string(i) + ")") != std::string::npos;
        EXPECT_LE(times, 1) << "junk-" << i << " was named " << times << " times";
    }
    for (const auto& line : live->errorLines()) EXPECT_EQ(line.find("(device honest)"), std::string::npos) << line;
}

}  // namespace
}  // namespace sorven
