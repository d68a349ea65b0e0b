// Against the system's own daemon (usbmuxd from Debian) in the foreground,
// with no device attached: the browser's Listen is accepted, and the daemon
// leaves a binary request unanswered, which is why requests go out as XML.
#include <gtest/gtest.h>

#include <filesystem>

#include "../UsbmuxTestPeer.h"
#include "kit/link/usbmux/USBDeviceBrowser.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/link/usbmux/UsbmuxdRequest.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Talks to the real daemon over its system socket, once through USBDeviceBrowser and once with
// frames written by hand. The fixture uses a daemon that already answers and starts its own only
// when none does and the program is installed; TearDown stops and cleans up only the one it
// started. The result of the final connection attempt is kept in available, which the tests check
// first. connectToDaemon serves both as that probe and as the source of raw clients.
const std::string socketPath = UsbmuxdEndpoint::systemPath;

test::PeerSocket connectToDaemon() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back, so the path stays terminated even if it is
    // cut.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return test::PeerSocket();
    }
    return test::PeerSocket(fd);
}

class UsbmuxdSystemDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Connecting is the test, not the presence of the socket file, since that file can outlive
        // its daemon.
        if (!connectToDaemon().valid() && std::filesystem::exists("/usr/sbin/usbmuxd")) {
            std::filesystem::remove(socketPath);  // left behind by a daemon that is gone
            // With -f the daemon stays in the foreground, so the child held here is the daemon
            // itself and stop() reaches it.
            daemon = std::make_unique<test::ChildProcess>("/usr/sbin/usbmuxd",
                                                          std::vector<std::string>{"-f", "-v", "-U", "root"});
        }
        available = test::eventually([] { return connectToDaemon().valid(); }, std::chrono::seconds(10));
    }
    void TearDown() override {
        // Null when a daemon was already running; that one and its files are left alone.
        if (!daemon) return;
        daemon->stop();
        std::error_code ignored;
        std::filesystem::remove(socketPath, ignored);
        std::filesystem::remove(socketPath + ".pid", ignored);
    }

    std::unique_ptr<test::ChildProcess> daemon;
    bool available = false;
};

TEST_F(UsbmuxdSystemDaemonTest, TheBrowsersListenGetsResultZero) {
    SORVEN_REQUIRE_SERVICE(available, "usbmuxd");
    auto queue = std::make_shared<DispatchQueue>("co.sorven.USBDeviceBrowser");
    auto browser = USBDeviceBrowser::create(test::bodyBudget());
    test::Recorder<USBDeviceBrowser::State> states;
    browser->setStateUpdateHandler([&](const USBDeviceBrowser::State& state) { states.add(state); });
    browser->start(queue);
    ASSERT_TRUE(states.waitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(states.values()[0], USBDeviceBrowser::State::browsing());
    // Holds only while no device is attached to the machine.
    EXPECT_TRUE(browser->discoveredDevices().empty());
    browser->cancel();
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], USBDeviceBrowser::State::cancelled());
}

TEST_F(UsbmuxdSystemDaemonTest, AnXmlListenIsAnsweredAndABinaryOneIsNot) {
    SORVEN_REQUIRE_SERVICE(available, "usbmuxd");
    // Carries the same three strings as UsbmuxdRequest::listen(), so only the encoding differs.
    auto binary = test::plistMessage("Listen");
    binary.set("ClientVersionString", PlistNode::string("UsbmuxClient"));
    binary.set("ProgName", PlistNode::string("UsbmuxClient"));
    auto silent = connectToDaemon();
    silent.writeFrame(binary.binary());
    EXPECT_FALSE(silent.readFrame(std::chrono::seconds(1)));

    auto client = connectToDaemon();
    client.writeFrame(UsbmuxdRequest::listen());
    auto header = client.read(16);
    ASSERT_TRUE(header);
    EXPECT_EQ(test::Bytes(header->begin() + 4, header->end()), (test::Bytes{1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0}))
        << "version 1, property list, our tag";
    // Little-endian and including the header: an announced 56 leaves 40 bytes to read.
    std::uint32_t length = (*header)[0] | (*header)[1] << 8 | (*header)[2] << 16 | (*header)[3] << 24;
    auto body = client.read(length - 16);
    ASSERT_TRUE(body);
    auto reply = PlistNode::parse(*body);
    EXPECT_EQ(PlistNode::stringMember(reply.get(), "MessageType"), "Result");
    EXPECT_EQ(PlistNode::integerMember(reply.get(), "Number"), 0);
}

}  // namespace
}  // namespace sorven
