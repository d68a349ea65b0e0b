// The runner (sorven-link, the application's side of the link in a process
// of its own) against hosts that misbehave on purpose, from bare sockets in
// this process: a peer that asks and never reads the answers, crowds of
// silent links from one address while real phones arrive over USB and TCP,
// and links that hold maximal bodies one byte short of complete. The
// runner's memory is read from /proc; what it says is read from its output.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "LinkToolsFixture.h"
#include "RawPeer.h"
#include "kit/core/Constants.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/platform/Sanitizers.h"
#include "link/bonjour/BonjourTestSupport.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::LinkToolsTest;
using test::RawPeer;
using test::tool;
using test::ToolProcess;

constexpr long MiB = 1024;  // in KiB, as /proc reports memory

class HostilePeersTest : public LinkToolsTest {
protected:
    void SetUp() override {
        LinkToolsTest::SetUp();
        // Freed memory is not held back under AddressSanitizer, so resident
        // memory shows what the runner really keeps.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0");
    }

    // A phone's announcement, framed.
    static std::vector<std::uint8_t> announcement(const std::string& id) {
        return RawPeer::frame(NetworkDevice::make(id, "Raw", nullptr));
    }

    bool linksSettleTo(int links) {
        return test::eventually([&] { return status().value("links", -1) == links; }, std::chrono::seconds(30));
    }
};

TEST_F(HostilePeersTest, APeerThatAsksWithoutReadingIsDroppedWhileTheRunnerStaysWithinItsBound) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    const pid_t pid = link->pid();
    const long before = test::residentKiB(pid);
    test::resetPeakResident(pid);

    // Announced, so its requests are read and answered; it reads nothing.
    RawPeer peer("127.0.0.1", port, 4096);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(announcement("greedy")));
    ASSERT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "greedy", {"tcp"}); }));

    // Each request wants an answer. Up to 256 MB of them, or until the
    // runner hangs up.
    std::vector<std::uint8_t> batch;
    for (int i = 0; i < 1000; ++i) {
        auto request = RawPeer::frame(FileData(ByteBuffer(), "x", 0));
        batch.insert(batch.end(), request.begin(), request.end());
    }
    std::size_t sent = 0;
    while (sent < (256u << 20) && peer.send(batch)) sent += batch.size();
    std::cout << "the peer sent " << (sent >> 20) << " MB before the runner hung up\n";
    EXPECT_LT(sent, 256u << 20) << "the runner never dropped the peer";

    ASSERT_TRUE(link->waitForErrorText("Dropped the link to 127.0.0.1"));
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "greedy", {}); }));
    ASSERT_TRUE(linksSettleTo(0));
    const long peak = test::peakResidentKiB(pid);
    std::cout << "VmRSS " << before << " KiB before, peak " << peak << " KiB\n";
    RecordProperty("peakGrowthKiB", static_cast<int>(peak - before));
    // The answers it held for the peer: the per-link bound of 4 MiB with its
    // bookkeeping and the allocator's per-thread pools, not what the peer
    // asked for. AddressSanitizer's shadow memory and red zones more than
    // double what each allocation costs.
#if SORVEN_ADDRESS_SANITIZER
    constexpr long bound = 192 * MiB;
#else
    constexpr long bound = 64 * MiB;
#endif
    EXPECT_LE(peak - before, bound);

    // Nothing queued for the dropped peer is still being worked off.
    auto cpu = [&] { return test::cpuSeconds(pid); };
    const double cpuAfterDrop = cpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(cpu() - cpuAfterDrop, 1.0);
}

// Silent links from one host, first 16 and then 100 of them, while phones
// arrive: one over USB through the stand-in daemon, one over TCP from
// another address. Both register while the crowd is there, and every silent
// link is closed: refused at once beyond its address's quota, or at the
// announcement deadline.
TEST_F(HostilePeersTest, SilentCrowdsNeitherKeepPhonesOutNorStay) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    auto usbPhone = startPhone({"--device-id", "usb-phone", "--usb", "--usb-port", "0"});
    auto usbPort = usbPhone->waitForEvent("usbListening");
    ASSERT_TRUE(usbPort);
    auto appPort = std::to_string(Constants::conditionalConstants().USBPort);
    ToolProcess daemon(tool("fake-usbmuxd"), {"--socket", muxPath, "--map-port",
                                              appPort + ":" + std::to_string((*usbPort)["port"].get<int>())});
    ASSERT_TRUE(daemon.waitForText("ready"));
    ASSERT_NO_FATAL_FAILURE(startLink());

    int round = 0;
    for (int crowd : {16, 100}) {
        ++round;
        const auto before = link->lineCount();
        std::vector<std::unique_ptr<RawPeer>> strangers;
        for (int i = 0; i < crowd; ++i) {
            strangers.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
            ASSERT_TRUE(strangers.back()->connected());
        }
        const auto crowdArrived = std::chrono::steady_clock::now();

        const std::string tcpID = "tcp-phone-" + std::to_string(round);
        auto tcpPhone = startPhone({"--device-id", tcpID, "--connect", "127.0.0.1:" + std::to_string(port)});
        EXPECT_TRUE(link->waitFor([&](const json& e) { return phonesAre(e, tcpID, {"tcp"}); }))
            << "a TCP phone was kept out by " << crowd << " silent links";
        daemon.tell("attach 9 USBSERIAL");
        EXPECT_TRUE(link->waitFor(
            [](const json& e) {
                if (e.value("event", "") != "phones") return false;
                for (const auto& phone : e["phones"])
                    if (phone.value("deviceID", "") == "usb-phone" && phone.value("link", "") == "usb") return true;
                return false;
            },
            std::chrono::seconds(10), before))
            << "a USB phone was kept out by " << crowd << " silent links";
        std::cout << "both phones registered "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - crowdArrived).count()
                  << " s after " << crowd << " silent links arrived\n";

        // Every stranger's link ends: the ones over the quota at once, the
        // rest at the deadline (5 s), with some room for a loaded machine.
        for (auto& stranger : strangers) EXPECT_TRUE(stranger->closedWithin(std::chrono::seconds(20)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - crowdArrived).count();
        std::cout << crowd << " silent links all closed after " << seconds << " s\n";
        EXPECT_GE(seconds, 4.0) << "the quota's links were closed before the deadline";
        // What is left are the phones' links (the USB phone also joins over
        // TCP once it learns the service name).
        EXPECT_TRUE(test::eventually(
            [&] {
                auto s = status();
                return s.value("links", -1) >= 2 && s.value("links", -1) == s.value("registered", -2);
            },
            std::chrono::seconds(20)))
            << status();
        daemon.tell("detach 9");
        tcpPhone->stop();
    }
    EXPECT_TRUE(link->waitForErrorText("Refused a phone link from 127.0.0.2"));
    EXPECT_TRUE(link->waitForErrorText("did not say which phone it is"));
}

// Announced links (so large bodies are allowed) that each send a body of the
// largest size one byte short of complete. Together they would pin a
// gigabyte; the runner holds no more than its budget for unfinished bodies,
// drops the links that do not fit it, and drops the rest once they stall.
TEST_F(HostilePeersTest, UnfinishedMaximalBodiesStayWithinTheBudget) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    const pid_t pid = link->pid();
    const long before = test::residentKiB(pid);
    test::resetPeakResident(pid);

    constexpr int links = 16;
    const std::uint32_t length = TLVFramingProtocol::maximumBodyLength;
    std::vector<std::unique_ptr<RawPeer>> peers;
    // One after the other: strangers from one address may only be a few at
    // a time until they say who they are.
    for (int i = 0; i < links; ++i) {
        const std::string id = "holder-" + std::to_string(i);
        peers.push_back(std::make_unique<RawPeer>("127.0.0.1", port));
        ASSERT_TRUE(peers.back()->connected());
        ASSERT_TRUE(peers.back()->send(announcement(id)));
        ASSERT_TRUE(link->waitFor(
            [&](const json& e) { return e.value("event", "") == "registered" && e.value("deviceID", "") == id; }));
    }

    const std::vector<std::uint8_t> chunk(1u << 20, 0x5A);
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (auto& peer : peers) {
        senders.emplace_back([&, p = peer.get()] {
            auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::fileData), length);
            bool ok = p->send(std::vector<std::uint8_t>(header.begin(), header.end()));
            std::size_t left = length - 1;
            while (ok && left > 0) {
                std::size_t n = std::min(left, chunk.size());
                ok = p->send(std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + static_cast<long>(n)));
                left -= n;
            }
            if (!ok) ++refused;
        });
    }
    for (auto& sender : senders) sender.join();
    const long peak = test::peakResidentKiB(pid);
    const long budgetKiB = static_cast<long>(UnfinishedBodyBudget::defaultLimit >> 10);
    std::cout << refused << " of " << links << " links were dropped while sending; VmRSS " << before
              << " KiB before, peak " << peak << " KiB (budget " << budgetKiB << " KiB)\n";
    RecordProperty("peakGrowthKiB", static_cast<int>(peak - before));
    EXPECT_GT(refused.load(), 0) << "every maximal body fit the budget";
    EXPECT_LE(peak - before, budgetKiB + 64 * MiB);
    EXPECT_TRUE(link->waitForErrorText("memory all links may hold for unfinished messages"));

    // Holders that fit stall one byte short: the deadline (10 s) ends them.
    ASSERT_TRUE(linksSettleTo(0));
    RawPeer staller("127.0.0.1", port);
    ASSERT_TRUE(staller.send(announcement("staller")));
    auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::fileData), 1u << 20);
    ASSERT_TRUE(staller.send(std::vector<std::uint8_t>(header.begin(), header.end())));
    ASSERT_TRUE(staller.send(std::vector<std::uint8_t>((1u << 20) - 1, 0x5A)));
    EXPECT_TRUE(staller.closedWithin(std::chrono::seconds(30)));
    EXPECT_TRUE(link->waitForErrorText("in the middle of a message"));
    auto phone = startPhone({"--device-id", "after-holders", "--connect", "127.0.0.1:" + std::to_string(port)});
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "after-holders", {"tcp"}); }));
}

}  // namespace
}  // namespace sorven
