// sorven-link and phone-sim as separate processes on loopback, with the
// stand-in USB daemon on a private socket: one phone over TCP and USB at
// once, a phone that never says who it is, a flood of short connections,
// and a camera plug-in client on the runner's socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <iostream>
#include <thread>

#include "LinkToolsFixture.h"
#include "kit/core/Constants.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/transport/TestBodyBudget.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::LinkToolsTest;
using test::tool;
using test::ToolProcess;

TEST_F(LinkToolsTest, APhoneOnTcpAndUsbIsOnePhoneReachedOverUsbWhoseUsbLinkComesBack) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    auto phone = startPhone({"--device-id", "sim-A", "--device-name", "Simulated", "--usb", "--usb-port", "0"});
    auto usbPort = phone->waitForEvent("usbListening");
    ASSERT_TRUE(usbPort);
    auto appPort = std::to_string(Constants::conditionalConstants().USBPort);
    ToolProcess daemon(tool("fake-usbmuxd"), {"--socket", muxPath, "--map-port",
                                              appPort + ":" + std::to_string((*usbPort)["port"].get<int>())});
    ASSERT_TRUE(daemon.waitForText("ready"));
    ASSERT_NO_FATAL_FAILURE(startLink());
    auto named = link->waitForEvent("serviceName");
    ASSERT_TRUE(named);
    const auto serviceName = (*named)["name"].get<std::string>();

    phone->tell("connect 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "sim-A", {"tcp"}); }));
    daemon.tell("attach 7 SIMSERIAL");
    ASSERT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "sim-A", {"tcp", "usb"}); }));
    auto usbSettings = [&](std::size_t from) {
        return phone->waitFor(
            [&](const json& e) {
                return e.value("event", "") == "received" && e.value("interface", "") == "usb" &&
                       e["message"].value("kind", "") == "generalSettings" &&
                       e["message"].value("localEndpointName", "") == serviceName;
            },
            std::chrono::seconds(10), from);
    };
    ASSERT_TRUE(usbSettings(0)) << "the phone was not told the service name over USB";

    auto sendToPhone = [&](const char* what) {
        auto from = phone->lineCount();
        link->tell(std::string("send sim-A ") + what);
        return phone->waitFor(
            [](const json& e) {
                return e.value("event", "") == "received" &&
                       e["message"].value("kind", "") == "clientVideoPipelineSettings";
            },
            std::chrono::seconds(10), from);
    };
    auto sent = sendToPhone("blur");
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["interface"], "usb");

    // The cable drops for a moment; the phone stays attached.
    auto before = link->lineCount();
    auto beforePhone = phone->lineCount();
    phone->tell("drop-usb");
    auto gone =
        link->waitFor([](const json& e) { return phonesAre(e, "sim-A", {"tcp"}); }, std::chrono::seconds(10), before);
    ASSERT_TRUE(gone);
    auto back = link->waitFor(
        [](const json& e) {
            return phonesAre(e, "sim-A", {"tcp", "usb"});
        },
        std::chrono::seconds(10), before);
    ASSERT_TRUE(back);
    auto gap = (*back)["t"].get<long>() - (*gone)["t"].get<long>();
    std::cout << "USB link back after " << gap << " ms\n";
    RecordProperty("usbRelinkMilliseconds", static_cast<int>(gap));
    // One timer period, plus the tunnel's set-up.
    EXPECT_LE(gap, 2000);
    EXPECT_TRUE(usbSettings(beforePhone));
    sent = sendToPhone("no-blur");
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["interface"], "usb");
}

TEST_F(LinkToolsTest, APhoneFindsTheRunnerThroughBonjour) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    ASSERT_TRUE(link->waitForEvent("serviceName"));
    auto phone = startPhone({"--device-id", "sim-B", "--browse"});
    EXPECT_TRUE(phone->waitForEvent("discovered", std::chrono::seconds(15)));
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "sim-B", {"tcp"}); }, std::chrono::seconds(15)));
}

TEST_F(LinkToolsTest, APhoneThatNeverAnnouncesItselfGetsNoMessageThroughAndIsClosedAtTheDeadline) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    auto phone = startPhone({"--device-id", "silent", "--no-announce", "--connect", "127.0.0.1:" + std::to_string(port),
                             "--pattern", "--size", "160x120", "--fps", "30", "--frames", "45"});
    auto done = phone->waitForEvent("videoDone", std::chrono::seconds(20));
    ASSERT_TRUE(done);
    EXPECT_GT((*done)["sent"].get<int>(), 0);

    // Its link is taken in, but nothing of it reaches the application, and
    // it is not asked who it is.
    EXPECT_TRUE(link->events("message").empty());
    EXPECT_TRUE(link->events("phones").empty());
    EXPECT_TRUE(link->events("registered").empty());
    EXPECT_TRUE(phone->events("received").empty());
    auto from = link->lineCount();
    link->tell("send silent blur");
    auto result = link->waitForEvent("sent", std::chrono::seconds(10), from);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["error"], "noConnection");

    // Having not announced itself within the deadline, it is closed.
    EXPECT_TRUE(settlesTo(0, 0));
    EXPECT_TRUE(
        phone->waitFor([](const json& e) { return e.value("event", "") == "connected" && !e.value("value", true); }));
    EXPECT_TRUE(link->waitForErrorText("did not say which phone it is"));
}

// One short-lived connection: some stay silent, some announce a body far
// beyond the frame bound, some register a phone, some send junk.
void connectOnce(int port, int i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::uint8_t> bytes;
    switch (i % 4) {
        case 1: {
            auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::hevcData), 1u << 30);
            bytes.assign(header.begin(), header.end());
            break;
        }
        case 2: {
            auto body = SorvenMessageCodec::encode(NetworkDevice::make("flood-" + std::to_string(i), "x", nullptr));
            ASSERT_TRUE(body);
            auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::networkDevice),
                                                         static_cast<std::uint32_t>(body.value().size()));
            bytes.assign(header.begin(), header.end());
            bytes.insert(bytes.end(), body.value().begin(), body.value().end());
            break;
        }
        case 3: bytes = {0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 0x7f, 1, 2, 3}; break;
        default: break;
    }
    if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
}

TEST_F(LinkToolsTest, AThousandConnectCyclesLeaveDescriptorsAndMemoryFlat) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    // Under AddressSanitizer freed memory is held back for a while; without
    // that quarantine resident memory shows what the process really keeps.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0");
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    const pid_t pid = link->pid();
    // Cycles come a little apart, so most links are taken in and dropped
    // rather than refused for being too many at once.
    auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            connectOnce(port, i);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    // Every link gone and the descriptor count back at (or below) `limit`.
    auto settled = [&](std::size_t limit) {
        return test::eventually(
            [&] {
                auto s = status();
                return s.value("links", -1) == 0 && s.value("registered", -1) == 0 &&
                       test::openDescriptorCount(pid) <= limit;
            },
            std::chrono::seconds(20));
    };

    // A first round lets the allocator and the worker threads reach their
    // working size.
    flood(200);
    ASSERT_TRUE(settled(1000));
    auto descriptorsBefore = test::openDescriptorCount(pid);
    auto residentBefore = test::residentKiB(pid);
    auto registrationsBefore = link->events("registered").size();

    auto start = std::chrono::steady_clock::now();
    flood(1000);
    EXPECT_TRUE(settled(descriptorsBefore));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto residentAfter = test::residentKiB(pid);
    auto registrations = link->events("registered").size() - registrationsBefore;
    std::cout << "1000 cycles (" << registrations << " registered) in " << seconds << " s; descriptors "
              << descriptorsBefore << " -> " << test::openDescriptorCount(pid) << "; VmRSS " << residentBefore << " -> "
              << residentAfter << " KiB\n";
    // Phones that announced themselves were taken in (how many depends on
    // how many the runner had to refuse for arriving all at once).
    EXPECT_GT(registrations, 0u);
    EXPECT_LE(residentAfter, residentBefore + 6 * 1024);
    // Still serving afterwards.
    auto phone = startPhone({"--device-id", "after-flood", "--connect", "127.0.0.1:" + std::to_string(port)});
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "after-flood", {"tcp"}); }));
}

TEST_F(LinkToolsTest, CameraClientsAreReportedWithTheirProcessName) {
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}, false));
    ASSERT_TRUE(link->waitForEvent("dalListening"));
    auto client = UnixSocketNetworkConnection::make(socketPath, test::bodyBudget());
    ASSERT_TRUE(test::eventually([&] { return client->isConnected(); }, std::chrono::seconds(10)));
    client->send(DALMessage("CallApp", DALMessage::Command::start));
    auto started = link->waitForEvent("cameraClientStarted");
    ASSERT_TRUE(started);
    EXPECT_TRUE(link->waitFor([](const json& e) {
        return e.value("event", "") == "cameraClients" && e["clients"].size() == 1 &&
               e["clients"][0].value("processName", "") == "CallApp" && e["clients"][0].value("running", false);
    }));
    client.reset();
    auto stopped = link->waitForEvent("cameraClientStopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["client"], (*started)["client"]);
    EXPECT_EQ((*stopped)["processName"], "CallApp");
}

}  // namespace
}  // namespace sorven
