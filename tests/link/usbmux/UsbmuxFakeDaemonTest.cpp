// The whole USB road against the stand-in daemon (tools/fake-usbmuxd) on a
// private socket, with the phone side listening on 127.0.0.1: the browser
// sees the attached phone, a link through a tunnel becomes ready, messages
// cross it in both directions, and detaching the phone ends the link.
#include <gtest/gtest.h>

#include <filesystem>

#include "UsbmuxTestPeer.h"
#include "kit/core/Constants.h"
#include "kit/link/usbmux/USBDeviceBrowser.h"
#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/link/usbmux/USBDeviceListener.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/link/usbmux/UsbmuxdError.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using test::Bytes;
using LinkState = NetworkConnection::State;

// The same number is written out in the "detach 7" command below, so the two must change together.
constexpr std::int64_t phoneID = 7;

// Runs the whole path with one real process in the middle. A link asks the daemon process for a
// tunnel over the private socket, the daemon connects it to `phoneListener` on loopback, and the
// listener hands the phone's end to the test. Both ends live in this process, so a test can
// compare what one side sent with what the other received. Each test sets the phone's connection
// handler and starts the listener before it starts a link.
class UsbmuxFakeDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        std::error_code error;
        // The listener comes first because its port, picked by the system, goes into the daemon's
        // arguments.
        phoneListener = USBDeviceListener::create(0, test::bodyBudget(), error);
        ASSERT_TRUE(phoneListener) << error.message();
        // The daemon is told to lead the app's configured USB port to the listener's real one, so
        // the link needs no knowledge of the test's port. The constants must have been configured
        // before this read.
        auto appPort = std::to_string(Constants::conditionalConstants().USBPort);
        daemon = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "fake-usbmuxd").string(),
            std::vector<std::string>{"--socket", socketPath, "--device", std::to_string(phoneID) + ":PHONE7",
                                     "--map-port", appPort + ":" + std::to_string(phoneListener->localPort())});
        // The socket file exists from its bind, before the daemon listens.
        ASSERT_TRUE(daemon->waitForText("ready"));
        // This setting is shared by the whole process. The browser and the links are not passed a
        // path, so it is how they find the private socket, and TearDown resets it for the tests
        // that follow.
        UsbmuxdEndpoint::setPath(socketPath);
        browser = USBDeviceBrowser::create(test::bodyBudget());
    }
    void TearDown() override {
        UsbmuxdEndpoint::setPath({});
        // The pointers are checked because TearDown also runs after a SetUp that stopped at an
        // assertion.
        if (browser) browser->cancel();
        if (phoneListener) phoneListener->cancel();
        // Late reports land on these queues; let them run before the
        // recorders go.
        browserQueue->sync([] {});
        phoneQueue->sync([] {});
    }

    // Browses until the phone is reported; returns what the browser saw.
    std::optional<USBDevice> browseForPhone() {
        browser->setDiscoveredDevicesChangedHandler([this](const std::set<USBDevice>& set) { devices.add(set); });
        browser->start(browserQueue);
        // Both a report that never comes and a first report with no device in it give nullopt. The
        // first set stays at index 0 of `devices`, so a later change, such as a detach, is found
        // at index 1.
        if (!devices.waitFor(1)) return std::nullopt;
        auto first = devices.values()[0];
        return first.empty() ? std::nullopt : std::optional<USBDevice>(*first.begin());
    }

    // Follows a link's states.
    void watch(const std::shared_ptr<NetworkConnection>& link, test::Recorder<LinkState>& into) {
        // An absent state is skipped, so the recorder holds real states only. Call this before the
        // link starts, or `preparing` may be missed.
        subscriptions.insert(link->statePublisher().sink([&into](const std::optional<LinkState>& state) {
            if (state) into.add(*state);
        }));
    }

    test::TempDir dir;
    std::string socketPath = (dir / "usbmuxd").string();
    std::unique_ptr<test::ToolProcess> daemon;
    std::shared_ptr<USBDeviceListener> phoneListener;
    std::shared_ptr<DispatchQueue> phoneQueue = std::make_shared<DispatchQueue>("co.sorven.test.phone");
    std::shared_ptr<DispatchQueue> browserQueue = std::make_shared<DispatchQueue>("co.sorven.USBDeviceBrowser");
    std::shared_ptr<USBDeviceBrowser> browser;
    test::Recorder<std::set<USBDevice>> devices;
    // Declared last and so destroyed first, before the recorder and the queues above.
    CancellableSet subscriptions;
};

TEST_F(UsbmuxFakeDaemonTest, ARequestCrossesTheTunnelAsItsKindThenItsPropertyList) {
    // The phone side keeps the raw tunnel, to see the bytes as they arrive.
    test::Recorder<Bytes> phoneFrames;
    test::Recorder<std::shared_ptr<USBDeviceConnection>> phoneTunnels;
    phoneListener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> tunnel) {
        // The data handler is in place before the tunnel starts, so the first frame cannot slip
        // past it.
        tunnel->setReceivedDataHandler(
            [&](std::optional<ByteBuffer> data) { phoneFrames.add(data ? data->toVector() : Bytes{}); });
        tunnel->start(phoneQueue);
        // The recorder also keeps the tunnel alive; a connection that nobody holds on to is
        // closed.
        phoneTunnels.add(tunnel);
    });
    phoneListener->start(phoneQueue);

    auto phone = browseForPhone();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->deviceID, phoneID);
    EXPECT_EQ(phone->serialNumber, "PHONE7");
    EXPECT_EQ(phone->connectionType, USBDevice::ConnectionType::usb);

    auto link = USBNetworkConnection::make(phone->deviceID, test::bodyBudget());
    EXPECT_EQ(link->deviceID(), phoneID);
    test::Recorder<LinkState> states;
    // Every received message; a payload of kind `invalid` would publish an
    // empty one.
    test::Recorder<std::optional<SorvenMessage>> received;
    watch(link, states);
    subscriptions.insert(link->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& message) {
        EXPECT_TRUE(link->connectionQueue()->isCurrent());
        received.add(message);
    }));
    link->start();
    // Being connected takes the full round trip: the daemon must have accepted the Connect before
    // the link counts as ready.
    ASSERT_TRUE(test::eventually([&] { return link->isConnected(); }));
    EXPECT_EQ(states.values(), (std::vector<LinkState>{LinkState::preparing(), LinkState::ready()}));

    test::Recorder<std::optional<NetworkError>> sent;
    link->send(RequestNetworkDevice{}, [&](const std::optional<NetworkError>& error) { sent.add(error); });
    ASSERT_TRUE(phoneFrames.waitFor(1));
    auto frame = phoneFrames.values()[0];
    // Four bytes of kind and the eight of the "bplist00" mark make 12, so a real body must go
    // beyond that.
    ASSERT_GT(frame.size(), 12u);
    // The kind is a 32-bit number with its lowest byte first, here 10. The binary property list
    // follows directly, without a length of its own.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 12), "bplist00");
    auto body = PlistNode::parse(Bytes(frame.begin() + 4, frame.end()));
    ASSERT_TRUE(body);
    EXPECT_EQ(plist_get_node_type(body.get()), PLIST_DICT);
    // The request has no fields, yet its body is still a dictionary, an empty one, and not left
    // out.
    EXPECT_EQ(plist_dict_get_size(body.get()), 0u);
    ASSERT_TRUE(sent.waitFor(1));
    EXPECT_FALSE(sent.values()[0]);

    // Payloads that are no message are dropped without a trace: too short
    // for a kind and a body, or of a kind past the catalogue.
    ASSERT_EQ(phoneTunnels.size(), 1u);
    auto phoneTunnel = phoneTunnels.values()[0];
    // Four bytes hold a kind but leave nothing for a body.
    phoneTunnel->send(ByteBuffer(Bytes{0x00, 0, 0, 0}));
    // Kind 0x12, which is 18, with one byte of body: long enough, but not a known kind.
    phoneTunnel->send(ByteBuffer(Bytes{0x12, 0, 0, 0, 0xD0}));
    // Read lowest byte first this kind is 0x01000000. Code that looked only at the first byte
    // would take it for kind 0, so all four bytes have to count.
    phoneTunnel->send(ByteBuffer(Bytes{0x00, 0, 0, 0x01, 0xD0}));

    // The phone answers with its identity, framed the same way.
    auto identity = SorvenMessageCodec::encode(NetworkDevice::make("phone-7", "Test Phone", nullptr));
    ASSERT_TRUE(identity);
    // The kind and the encoded body are handed over as two buffers but must leave as one frame;
    // encode() gives the body alone, so the kind, 9 here, is put in front by the sender.
    phoneTunnel->send({ByteBuffer(Bytes{0x09, 0, 0, 0}), identity.value()});
    ASSERT_TRUE(received.waitFor(1));
    link->connectionQueue()->sync([] {});
    // The three bad payloads went through the same tunnel ahead of this one. Had any of them been
    // published, it would have been counted by now.
    EXPECT_EQ(received.size(), 1u);
    auto message = received.values()[0];
    ASSERT_TRUE(message);
    auto* device = std::get_if<std::shared_ptr<NetworkDevice>>(&*message);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ((*device)->deviceID(), "phone-7");

    // Unplugging the phone: the browser forgets it and the link ends.
    daemon->tell("detach 7");
    ASSERT_TRUE(devices.waitFor(2));
    EXPECT_TRUE(devices.values()[1].empty());
    // Only a final state is asked for; whether the link ends as failed or as cancelled is left
    // open.
    ASSERT_TRUE(test::eventually([&] { return link->state() && link->state()->isFinal(); }));
    EXPECT_FALSE(link->isConnected());
    browser->cancel();
}

TEST_F(UsbmuxFakeDaemonTest, LinksOnBothEndsExchangeMessages) {
    test::Recorder<std::shared_ptr<USBNetworkConnection>> phoneLinks;
    test::Recorder<SorvenMessage> phoneReceived;
    // Here the phone wraps its tunnel in a link too. The subscription is made before the tunnel
    // starts, and the tunnel runs on the link's own queue.
    phoneListener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> tunnel) {
        auto phoneLink = USBNetworkConnection::make(tunnel);
        // An accepted tunnel carries no device number, so the link made from it has none either.
        EXPECT_FALSE(phoneLink->deviceID());
        subscriptions.insert(phoneLink->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& m) {
            if (m) phoneReceived.add(*m);
        }));
        tunnel->start(phoneLink->connectionQueue());
        phoneLinks.add(phoneLink);
    });
    phoneListener->start(phoneQueue);
    auto phone = browseForPhone();
    ASSERT_TRUE(phone);

    auto link = USBNetworkConnection::make(phone->deviceID, test::bodyBudget());
    test::Recorder<SorvenMessage> received;
    // This insert must stay ahead of link->start(): once the tunnel reaches the phone, the handler
    // above inserts into the same set.
    subscriptions.insert(link->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& message) {
        if (message) received.add(*message);
    }));
    link->start();
    ASSERT_TRUE(test::eventually([&] { return link->isConnected(); }));

    link->send(ClientVideoPipelineSettings{true});
    ASSERT_TRUE(phoneReceived.waitFor(1));
    auto message = phoneReceived.values()[0];
    auto* settings = std::get_if<ClientVideoPipelineSettings>(&message);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(*settings, ClientVideoPipelineSettings{true});

    ASSERT_TRUE(phoneLinks.waitFor(1));
    auto phoneLink = phoneLinks.values()[0];
    // A message has already arrived, but the phone's link is still asked whether it is connected
    // before it sends one back.
    ASSERT_TRUE(test::eventually([&] { return phoneLink->isConnected(); }));
    phoneLink->send(NetworkDevice::make("phone-7", "Test Phone", nullptr));
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<NetworkDevice>>(received.values()[0]));

    link->cancel();
    ASSERT_TRUE(test::eventually([&] { return link->state() == LinkState::cancelled(); }));
    // The phone's end sees its tunnel close.
    ASSERT_TRUE(test::eventually([&] { return phoneLink->state() && phoneLink->state()->isFinal(); }));
    browser->cancel();
}

TEST_F(UsbmuxFakeDaemonTest, AConnectToAnAbsentDeviceFailsWithDeviceNotConnected) {
    // The daemon was told of device 7 only, so 99 is a number it does not know.
    auto link = USBNetworkConnection::make(99, test::bodyBudget());
    test::Recorder<LinkState> states;
    watch(link, states);
    link->start();
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], LinkState::failed(UsbmuxdError::deviceNotConnected));

    test::Recorder<std::optional<NetworkError>> sent;
    link->send(RequestNetworkDevice{}, [&](const std::optional<NetworkError>& error) { sent.add(error); });
    // The completion runs inside send(), so there is nothing to wait for.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent.values()[0]);
    EXPECT_EQ(sent.values()[0]->kind(), NetworkError::Kind::nwError);
    // The send reports that the tunnel is not open, not why the link failed; that reason is found
    // only in the link's state.
    EXPECT_EQ(sent.values()[0]->platformError(), USBDeviceConnection::Error::connectionCancelled);
}

TEST_F(UsbmuxFakeDaemonTest, LikeTheLinuxDaemonItAnswersXmlRequestsOnly) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    test::PeerSocket client(fd);

    auto listen = test::plistMessage("Listen");
    client.writeFrame(listen.binary());
    // The wait is short because silence is the expected result.
    EXPECT_FALSE(client.readFrame(std::chrono::milliseconds(500))) << "a binary request gets no answer";

    // The same message goes out again on the same connection, now as XML. The answer shows that
    // the format made the difference, and that the ignored request did not end the connection.
    client.writeFrame(listen.xml());
    auto reply = client.readFrame();
    ASSERT_TRUE(reply);
    auto result = PlistNode::parse(*reply);
    EXPECT_EQ(PlistNode::stringMember(result.get(), "MessageType"), "Result");
    EXPECT_EQ(PlistNode::integerMember(result.get(), "Number"), 0);
}

}  // namespace
}  // namespace sorven
