// The phone side of the link against real application-side links: TCP links
// accepted on loopback, and USB links opened through the stand-in USB daemon
// to the phone's listener. Registration, routing, the merged connected flag,
// the application's settings and parking USB connections.
#include <gtest/gtest.h>

#include "kit/core/Constants.h"
#include "kit/link/phone/NetworkClientManager.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/platform/DispatchQueue.h"
#include "link/server/LinkTestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using test::Recorder;

// The application's end of one link, recording what the phone sends.
struct AppLink {
    explicit AppLink(std::shared_ptr<NetworkConnection> connection) : link(std::move(connection)) {
        subscription =
            link->receivedMessagePublisher().sink([add = received.adder()](const std::optional<SorvenMessage>& m) {
                if (m) add(*m);
            });
    }
    std::size_t announcements() const {
        return received.count(
            [](const SorvenMessage& m) { return std::holds_alternative<std::shared_ptr<NetworkDevice>>(m); });
    }
    bool ended() const { return link->state() && link->state()->isFinal(); }

    std::shared_ptr<NetworkConnection> link;
    Recorder<SorvenMessage> received;
    Cancellable subscription;
};

// Every service name resolves to the test's own listener.
class LoopbackServiceResolver final : public ServiceResolver {
public:
    explicit LoopbackServiceResolver(std::uint16_t port) : port_(port) {}
    Cancellable resolve(const NetworkEndpoint& service, Completion completion) override {
        asked.add(service);
        GlobalQueue::shared().post([service, completion = std::move(completion), port = port_] {
            completion(service.resolvedTo("127.0.0.1", port), {});
        });
        return Cancellable();
    }
    Recorder<NetworkEndpoint> asked;

private:
    std::uint16_t port_;
};

class PhoneClientManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        // Records through its own handle: a link accepted while the fixture
        // is torn down must not write into a recorder already gone.
        acceptor = std::make_unique<test::LoopbackAcceptor>(
            test::bodyBudget(), [add = tcpLinks.adder()](std::shared_ptr<TCPNetworkConnection> link) {
                auto app = std::make_shared<AppLink>(link);
                link->start();
                add(app);
            });
        resolver = std::make_shared<LoopbackServiceResolver>(acceptor->port());
        NetworkClientManager::Options options;
        options.usbPort = 0;
        options.interfaceCheck = [](const NetworkInterface& i) { return i.isLoopback(); };
        options.resolver = resolver;
        phone = NetworkClientManager::make(test::bodyBudget(), options);
        ASSERT_TRUE(phone->usbListener());
        phone->usbListener()->start(usbQueue);
        subscriptions.insert(phone->receivedMessagePublisher().sink(
            [add = published.adder(), weak = std::weak_ptr(phone)](const std::optional<SorvenMessage>& m) {
                if (auto phone = weak.lock(); phone && m) add({*m, phone->connectionType()});
            }));
        subscriptions.insert(phone->isConnectedPublisher().dropFirst().sink(
            [add = connectedFlags.adder()](bool connected) { add(connected); }));
    }
    void TearDown() override {
        subscriptions.cancelAll();
        // The daemon goes first, so the USB side ends the way it does when
        // the daemon quits, and every link is final before the checks.
        if (daemon) {
            daemon->stop();
            EXPECT_TRUE(test::eventually([&] {
                auto link = phone->usbConnection();
                return !link || (link->state() && link->state()->isFinal());
            }));
        }
        phone.reset();
        UsbmuxdEndpoint::setPath({});
    }

    std::shared_ptr<AppLink> connectTcp(std::size_t nth) {
        phone->connect(NetworkEndpoint::hostPort("127.0.0.1", acceptor->port()));
        if (!tcpLinks.waitFor(nth)) return nullptr;
        auto app = tcpLinks.values()[nth - 1];
        EXPECT_TRUE(test::eventually([&] { return app->link->isConnected(); }));
        return app;
    }

    void startDaemon() {
        auto appPort = std::to_string(Constants::conditionalConstants().USBPort);
        daemon = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "fake-usbmuxd").string(),
            std::vector<std::string>{"--socket", muxPath, "--device", "5:PHONE5", "--map-port",
                                     appPort + ":" + std::to_string(phone->usbListener()->localPort())});
        ASSERT_TRUE(daemon->waitForText("ready"));
        UsbmuxdEndpoint::setPath(muxPath);
    }
    // The application opening a USB link to the phone through the daemon.
    std::shared_ptr<AppLink> openUsb() {
        auto app = std::make_shared<AppLink>(USBNetworkConnection::make(5, test::bodyBudget()));
        app->link->start();
        EXPECT_TRUE(test::eventually([&] { return app->link->isConnected(); }));
        return app;
    }

    // Links announce themselves the moment they are ready, but the manager
    // hears of a link's connected flag through its own queue. Waits until the
    // phone's USB link has the given flag, then reads from the manager's
    // queue, which runs after that news.
    void waitUntilManagerSeesUsb(bool connected) {
        ASSERT_TRUE(test::eventually([&] {
            auto link = phone->usbConnection();
            return link && link->isConnected() == connected;
        }));
        phone->usbConnection();
    }

    std::size_t publishedCount(const std::function<bool(const SorvenMessage&, ConnectionInterface)>& match) const {
        return published.count([&](const auto& entry) { return match(entry.first, entry.second); });
    }
    static bool isBlur(const SorvenMessage& m) { return std::holds_alternative<ClientVideoPipelineSettings>(m); }

    test::TempDir dir;
    std::string muxPath = (dir / "usbmuxd").string();
    std::unique_ptr<test::LoopbackAcceptor> acceptor;
    std::shared_ptr<LoopbackServiceResolver> resolver;
    std::shared_ptr<DispatchQueue> usbQueue = std::make_shared<DispatchQueue>("co.sorven.test.phone.usb");
    std::shared_ptr<NetworkClientManager> phone;
    std::unique_ptr<test::ToolProcess> daemon;
    Recorder<std::shared_ptr<AppLink>> tcpLinks;
    Recorder<std::pair<SorvenMessage, ConnectionInterface>> published;
    Recorder<bool> connectedFlags;
    CancellableSet subscriptions;
};

TEST_F(PhoneClientManagerTest, WithoutAnIdentityNothingRegistersAndDeviceRequestsAreOnlyPublished) {
    auto app = connectTcp(1);
    ASSERT_TRUE(app);
    app->link->send(RequestNetworkDevice{});
    ASSERT_TRUE(test::eventually([&] {
        return publishedCount([](const SorvenMessage& m, ConnectionInterface i) {
                   return std::holds_alternative<RequestNetworkDevice>(m) && i == ConnectionInterface::wifi;
               }) == 1;
    }));
    // A marker sent after the request was handled arrives alone.
    phone->send(ClientVideoPipelineSettings(true));
    ASSERT_TRUE(app->received.waitFor(1));
    EXPECT_EQ(app->received.size(), 1u);
    EXPECT_TRUE(isBlur(app->received.values()[0]));
}

TEST_F(PhoneClientManagerTest, EveryNewLinkRegistersOnceAndAReplacedLinkStopsSending) {
    phone->registerDevice(NetworkDevice::make("phone-A", "Alice's phone", nullptr));
    auto first = connectTcp(1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::eventually([&] { return first->announcements() == 1; }));
    auto firstLink = phone->tcpConnection();

    auto second = connectTcp(2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(test::eventually([&] { return second->announcements() == 1; }));
    // The first link's sending side was ended: the application sees it close.
    EXPECT_TRUE(test::eventually([&] { return first->ended(); }));
    EXPECT_NE(phone->tcpConnection(), firstLink);
    phone->send(ClientVideoPipelineSettings(true));
    ASSERT_TRUE(test::eventually([&] { return second->received.count(isBlur) == 1; }));
    EXPECT_EQ(first->announcements(), 1u);
    EXPECT_EQ(first->received.count(isBlur), 0u);
}

TEST_F(PhoneClientManagerTest, UsbIsPreferredAndTheConnectedFlagFollowsBothLinks) {
    startDaemon();
    phone->registerDevice(NetworkDevice::make("phone-A", "Alice's phone", nullptr));
    auto tcp = connectTcp(1);
    ASSERT_TRUE(tcp);
    auto usb = openUsb();
    ASSERT_TRUE(test::eventually([&] { return tcp->announcements() == 1 && usb->announcements() == 1; }));
    waitUntilManagerSeesUsb(true);

    phone->send(ClientVideoPipelineSettings(true));
    ASSERT_TRUE(test::eventually([&] { return usb->received.count(isBlur) == 1; }));
    // A request over the network is answered over USB.
    tcp->link->send(RequestNetworkDevice{});
    ASSERT_TRUE(test::eventually([&] { return usb->announcements() == 2; }));
    EXPECT_EQ(tcp->announcements(), 1u);
    EXPECT_EQ(tcp->received.count(isBlur), 0u);

    // USB goes: still connected, and sends take the network link.
    usb->link->cancel();
    waitUntilManagerSeesUsb(false);
    EXPECT_TRUE(phone->isConnected());
    phone->send(ClientVideoPipelineSettings(false));
    ASSERT_TRUE(test::eventually([&] { return tcp->received.count(isBlur) == 1; }));

    // Both gone: the flag drops once and sends report no connection.
    tcp->link->cancel();
    ASSERT_TRUE(test::eventually([&] { return !phone->isConnected(); }));
    EXPECT_EQ(connectedFlags.values(), (std::vector<bool>{true, false}));
    Recorder<std::optional<NetworkError>> results;
    phone->send(ClientVideoPipelineSettings(true), [&](const std::optional<NetworkError>& e) { results.add(e); });
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.values()[0], NetworkError::noConnection());
}

TEST_F(PhoneClientManagerTest, ANameOverUsbJoinsTheApplicationOnlyWhileNoNetworkLinkIsUp) {
    startDaemon();
    phone->registerDevice(NetworkDevice::make("phone-A", "Alice's phone", nullptr));
    auto usb = openUsb();
    ASSERT_TRUE(test::eventually([&] { return usb->announcements() == 1; }));
    GeneralSettings named(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string("desk"));

    usb->link->send(named);
    ASSERT_TRUE(tcpLinks.waitFor(1));
    auto joined = tcpLinks.values()[0];
    ASSERT_TRUE(test::eventually([&] { return joined->announcements() == 1; }));
    ASSERT_EQ(resolver->asked.size(), 1u);
    EXPECT_EQ(resolver->asked.values()[0],
              NetworkEndpoint::service("desk", Constants::conditionalConstants().BonjourTCPServiceType, "local"));
    auto isNamed = [](const SorvenMessage& m, ConnectionInterface i) {
        return std::holds_alternative<GeneralSettings>(m) && i == ConnectionInterface::usb;
    };
    EXPECT_EQ(publishedCount(isNamed), 1u);

    // With the network link up, the same name over either link opens nothing.
    ASSERT_TRUE(test::eventually([&] { return phone->tcpConnection()->isConnected(); }));
    auto current = phone->tcpConnection();
    usb->link->send(named);
    joined->link->send(named);
    ASSERT_TRUE(test::eventually([&] {
        return publishedCount(isNamed) == 2 && publishedCount([](const SorvenMessage& m, ConnectionInterface i) {
                                                   return std::holds_alternative<GeneralSettings>(m) &&
                                                          i == ConnectionInterface::wifi;
                                               }) == 1;
    }));
    // Reading the link runs after anything those messages queued.
    EXPECT_EQ(phone->tcpConnection(), current);
    EXPECT_EQ(tcpLinks.size(), 1u);
    EXPECT_EQ(resolver->asked.size(), 1u);
}

TEST_F(PhoneClientManagerTest, PeerToPeerSettingsEndTheNetworkLinkAndRestartBrowsingEachTime) {
    GeneralSettings peerToPeer(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt);
    auto browsesBefore = phone->wirelessBrowser().browseCount();
    // The same value twice, each time on a fresh link: the previous one is
    // ended by the first.
    for (std::size_t n = 1; n <= 2; ++n) {
        auto app = connectTcp(n);
        ASSERT_TRUE(app);
        app->link->send(peerToPeer);
        EXPECT_TRUE(test::eventually([&] { return phone->wirelessBrowser().browseCount() == browsesBefore + n; }));
        EXPECT_TRUE(test::eventually([&] { return app->ended(); }));
    }
    // Later network links are made with the flag the application sent; no
    // global setting carries it.
    phone->connect(NetworkEndpoint::hostPort("127.0.0.1", acceptor->port()));
    EXPECT_TRUE(test::eventually([&] {
        auto link = phone->tcpConnection();
        return link && link->parameters().includePeerToPeer;
    }));
    // A browser that has run cannot yet be destroyed safely: its Avahi
    // client's pending waits complete on the browser's queue after that
    // queue is gone. This manager stays until the process ends.
    static auto* kept = new std::vector<std::shared_ptr<NetworkClientManager>>();
    kept->push_back(phone);
}

TEST_F(PhoneClientManagerTest, WhileDisconnectedOnlyTheLatestUsbConnectionWaitsToBeTakenUp) {
    startDaemon();
    phone->registerDevice(NetworkDevice::make("phone-A", "Alice's phone", nullptr));
    auto first = openUsb();
    ASSERT_TRUE(test::eventually([&] { return first->announcements() == 1; }));
    auto firstLink = phone->usbConnection();

    phone->disconnectAll();
    EXPECT_TRUE(test::eventually([&] { return first->ended(); }));
    auto second = openUsb();
    ASSERT_TRUE(test::eventually([&] { return phone->pendingUSBConnection() != nullptr; }));
    auto parkedFirst = phone->pendingUSBConnection();
    auto third = openUsb();
    ASSERT_TRUE(test::eventually([&] { return phone->pendingUSBConnection() != parkedFirst; }));
    EXPECT_EQ(phone->usbConnection(), firstLink);

    phone->reconnectUSBIfAvailableAndPreviouslyKilled();
    ASSERT_TRUE(test::eventually([&] { return third->announcements() == 1; }));
    EXPECT_EQ(second->announcements(), 0u);
    EXPECT_EQ(phone->pendingUSBConnection(), nullptr);
    auto taken = phone->usbConnection();
    EXPECT_NE(taken, firstLink);

    // Once accepting again, a second call changes nothing.
    phone->reconnectUSBIfAvailableAndPreviouslyKilled();
    EXPECT_EQ(phone->usbConnection(), taken);
    waitUntilManagerSeesUsb(true);
    phone->send(ClientVideoPipelineSettings(true));
    EXPECT_TRUE(test::eventually([&] { return third->received.count(isBlur) == 1; }));
}

}  // namespace
}  // namespace sorven
