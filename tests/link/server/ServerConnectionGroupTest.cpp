// The connection group with real TCP links on loopback: phones register by
// announcing themselves, only registered links' messages pass, a link that
// ends takes its phone entry with it, untrusted peers are bounded, and
// device requests are rate-limited across all links.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "kit/core/Log.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/link/server/UsbOrFirst.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {
namespace {

using test::Recorder;
using test::TcpPhone;

class ConnectionGroupTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    void makeGroup(ConnectionGroup::Limits limits = ConnectionGroup::Limits{}) {
        group = ConnectionGroup::make(limits, clock);
        // Links report from the worker pool, and a report can still be on
        // its way while the fixture goes: the callbacks hold what they write to.
        subscriptions.insert(group->receivedMessagePublisher().sink(
            [add = forwarded.adder()](const std::optional<IdentifiableNetworkMessage>& m) {
                if (m) add(*m);
            }));
        subscriptions.insert(group->connectedCamerasPublisher().dropFirst().sink(
            [add = cameraTables.adder()](const ConnectionGroup::Cameras& c) { add(c); }));
        subscriptions.insert(group->deviceConnectedPublisher().dropFirst().sink(
            [add = registrations.adder()](const std::optional<std::string>& id) { add(id); }));
        acceptor = std::make_unique<test::LoopbackAcceptor>(
            test::bodyBudget(), [group = group, add = refused.adder()](std::shared_ptr<TCPNetworkConnection> link) {
                if (!group->newConnectionHandler(link)) add(link->id());
            });
    }

    // A phone whose link the group has taken in or refused, the n-th so far.
    std::unique_ptr<TcpPhone> connectPhone(std::size_t nth) {
        auto phone = std::make_unique<TcpPhone>(acceptor->port(), test::bodyBudget());
        EXPECT_TRUE(test::eventually([&] { return group->connections().size() + refused.size() >= nth; }));
        return phone;
    }

    // The group's side of the link a phone opened, found by the order of arrival.
    std::shared_ptr<NetworkConnection> heldLink(std::int64_t exceptID = 0) {
        for (auto& [id, link] : group->connections())
            if (id != exceptID) return link;
        return nullptr;
    }

    VirtualClock clock;
    std::shared_ptr<ConnectionGroup> group;
    std::unique_ptr<test::LoopbackAcceptor> acceptor;
    Recorder<IdentifiableNetworkMessage> forwarded;
    Recorder<ConnectionGroup::Cameras> cameraTables;
    Recorder<std::optional<std::string>> registrations;
    Recorder<std::int64_t> refused;
    CancellableSet subscriptions;
};

TEST_F(ConnectionGroupTest, MessagesPassOnlyOnceThePhoneHasAnnouncedItselfAndOnlyTheFirstAnnouncementCounts) {
    makeGroup();
    auto phone = connectPhone(1);
    ASSERT_TRUE(phone->waitUntilConnected());
    auto link = heldLink();
    ASSERT_TRUE(link);
    Recorder<SorvenMessage> arrived;
    auto watch = link->receivedMessagePublisher().sink([&](const std::optional<SorvenMessage>& m) {
        if (m) arrived.add(*m);
    });

    // Before the announcement the link takes nothing else: what comes first
    // is not even read into a message.
    phone->link->send(ClientVideoPipelineSettings(true));
    phone->link->send(HEVCData(1, ByteBuffer(std::vector<std::uint8_t>{0, 0, 0, 1, 0x26})));
    EXPECT_EQ(forwarded.size(), 0u);
    EXPECT_TRUE(group->connectedCameras().empty());
    EXPECT_EQ(group->connections().size(), 1u);

    phone->announce("phone-A", "Alice's phone");
    ASSERT_TRUE(forwarded.waitFor(1));
    ASSERT_TRUE(arrived.waitFor(1));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<NetworkDevice>>(arrived.values()[0]));
    auto cameras = group->connectedCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras.begin()->first, link->id());
    EXPECT_EQ(cameras.begin()->second.id(), "phone-A");
    // The registration is published right after the announcement is passed on.
    EXPECT_TRUE(test::eventually([&] { return group->deviceConnected() == "phone-A"; }));
    // The announcement itself is the first message passed on.
    auto first = forwarded.values()[0];
    EXPECT_EQ(first.connectionID, link->id());
    EXPECT_EQ(first.deviceID, "phone-A");
    EXPECT_TRUE(test::holds<std::shared_ptr<NetworkDevice>>(first.message));

    phone->link->send(HEVCData(2, ByteBuffer(std::vector<std::uint8_t>{0, 0, 0, 1, 0x02})));
    phone->announce("phone-B", "Mallory");
    ASSERT_TRUE(forwarded.waitFor(3));
    auto later = forwarded.values();
    ASSERT_TRUE(test::holds<HEVCData>(later[1].message));
    EXPECT_EQ(std::get<HEVCData>(*later[1].message).sequenceNumber, 2u);
    // A second announcement is passed on as a message but changes no registration.
    EXPECT_EQ(later[2].deviceID, "phone-A");
    EXPECT_EQ(group->connectedCameras().begin()->second.id(), "phone-A");
    EXPECT_EQ(registrations.values(), (std::vector<std::optional<std::string>>{"phone-A"}));
    EXPECT_EQ(cameraTables.size(), 1u);
    // Nothing here asks a phone who it is.
    EXPECT_EQ(phone->deviceRequests(), 0u);
}

TEST_F(ConnectionGroupTest, ALinkThatEndsTakesItsPhoneEntryAndKeepsTheLastRegistration) {
    makeGroup();
    auto phone = connectPhone(1);
    phone->announce("phone-A");
    ASSERT_TRUE(cameraTables.waitFor(1));

    phone->link->cancel();
    ASSERT_TRUE(cameraTables.waitFor(2));
    ASSERT_TRUE(test::eventually([&] { return group->connections().empty(); }));
    EXPECT_TRUE(cameraTables.values()[1].empty());
    EXPECT_EQ(cameraTables.size(), 2u);
    EXPECT_EQ(group->deviceConnected(), "phone-A");
    EXPECT_FALSE(group->isNetworkDeviceConnected(*NetworkDevice::make("phone-A", "", nullptr)));
}

TEST_F(ConnectionGroupTest, AnnouncementsWithUnusableIdentitiesAreIgnored) {
    makeGroup();
    auto phone = connectPhone(1);
    const std::string tooLong(ConnectionGroup::Limits{}.maximumIdentityLength + 1, 'x');
    struct Case {
        std::string id;
        std::string name;
    };
    ASSERT_TRUE(phone->waitUntilConnected());
    auto link = heldLink();
    ASSERT_TRUE(link);
    Recorder<SorvenMessage> arrived;
    auto watch = link->receivedMessagePublisher().sink([add = arrived.adder()](const std::optional<SorvenMessage>& m) {
        if (m) add(*m);
    });
    for (const auto& c : {Case{"", "empty id"}, Case{tooLong, "long id"}, Case{"phone-A", tooLong}})
        phone->announce(c.id, c.name);
    // Once the group's link has read all three, they were handled.
    ASSERT_TRUE(test::eventually([&] {
        return arrived.count([](const SorvenMessage& m) {
            return std::holds_alternative<std::shared_ptr<NetworkDevice>>(m);
        }) >= 3;
    }));
    EXPECT_TRUE(group->connectedCameras().empty());
    EXPECT_EQ(forwarded.size(), 0u);

    // The same link may still announce itself properly.
    phone->announce("phone-A", "Alice's phone");
    ASSERT_TRUE(cameraTables.waitFor(1));
    EXPECT_EQ(group->connectedCameras().begin()->second.id(), "phone-A");
}

TEST_F(ConnectionGroupTest, LinksBeyondTheLimitsAreClosedUnstarted) {
    ConnectionGroup::Limits limits;
    limits.maximumNetworkLinks = 3;
    limits.maximumUnregisteredLinks = 2;
    makeGroup(limits);
    auto first = connectPhone(1);
    auto second = connectPhone(2);
    // A third silent link is one stranger too many.
    auto third = connectPhone(3);
    ASSERT_TRUE(refused.waitFor(1));
    // The refused link is closed at once: the phone sees its link end.
    EXPECT_TRUE(test::eventually([&] { return third->link->state() && third->link->state()->isFinal(); }));
    EXPECT_EQ(group->connections().size(), 2u);

    // Once one announces itself, there is room for another stranger...
    first->announce("phone-A");
    ASSERT_TRUE(cameraTables.waitFor(1));
    auto fourth = connectPhone(4);
    EXPECT_EQ(group->connections().size(), 3u);
    EXPECT_EQ(refused.size(), 1u);
    // ...but not beyond the total.
    auto fifth = connectPhone(5);
    ASSERT_TRUE(refused.waitFor(2));
    EXPECT_EQ(group->connections().size(), 3u);
    EXPECT_TRUE(first->link->isConnected());
}

TEST_F(ConnectionGroupTest, DeviceRequestsGoOutAtMostOnceASecondForAllLinksTogether) {
    makeGroup();
    auto phone1 = connectPhone(1);
    auto link1 = heldLink();
    auto phone2 = connectPhone(2);
    auto link2 = heldLink(link1->id());
    ASSERT_TRUE(link1 && link2);

    // Links that forward without a phone entry ask for one: the first
    // message, from link 1, asks link 1 only.
    // As for a registered link whose entry is gone: it reads every kind.
    link1->receiveAnnouncementOnly(false);
    link2->receiveAnnouncementOnly(false);
    group->forwardMessages(link1, link1->id(), "unknown-1");
    group->forwardMessages(link2, link2->id(), "unknown-2");
    phone1->link->send(ClientVideoPipelineSettings(true));
    ASSERT_TRUE(phone1->received.waitFor(1));

    struct Step {
        Duration advance;
        TcpPhone* sender;
        std::size_t requests1;
        std::size_t requests2;
    };
    // Exactly one second later is not yet more than one second.
    const Step steps[] = {{std::chrono::milliseconds(0), phone2.get(), 1, 0},
                          {std::chrono::seconds(1), phone2.get(), 1, 0},
                          {std::chrono::milliseconds(1), phone2.get(), 1, 1},
                          {std::chrono::milliseconds(500), phone1.get(), 1, 1},
                          {std::chrono::milliseconds(600), phone1.get(), 2, 1}};
    std::size_t expectedForwarded = 1;
    for (const auto& step : steps) {
        clock.advance(step.advance);
        step.sender->link->send(ClientVideoPipelineSettings(true));
        ASSERT_TRUE(forwarded.waitFor(++expectedForwarded));
        ASSERT_TRUE(test::eventually(
            [&] { return phone1->deviceRequests() >= step.requests1 && phone2->deviceRequests() >= step.requests2; }));
        EXPECT_EQ(phone1->deviceRequests(), step.requests1);
        EXPECT_EQ(phone2->deviceRequests(), step.requests2);
    }
    // Every message was still passed on, under the id it was forwarded with.
    EXPECT_EQ(forwarded.values().back().deviceID, "unknown-1");
}

// A link whose cancel reports its end at once, on the calling thread: the
// group must already have let go of it by then.
class ImmediateLink final : public NetworkConnection {
public:
    explicit ImmediateLink(ConnectionGroup& group) : group_(group) {}
    void start() override { setState(State::ready()); }
    void cancel() override {
        ++cancels;
        heldWhileCancelled = group_.connections().count(id()) != 0;
        setState(State::cancelled());
    }
    void send(SorvenMessage, SendCompletion completion) override {
        if (completion) completion(std::nullopt);
    }
    void receive(const SorvenMessage& message) {
        auto body = SorvenMessageCodec::encode(message);
        ASSERT_TRUE(body);
        decodeAndHandleResponse(body.value(), sorvenMessageType(message));
    }
    void fail() { setState(State::failed(std::make_error_code(std::errc::connection_reset))); }

    int cancels = 0;
    bool heldWhileCancelled = false;

private:
    ConnectionGroup& group_;
};

TEST_F(ConnectionGroupTest, RemovingALinkCancelsItOnceWithoutHearingBackFromIt) {
    makeGroup();
    auto link = std::make_shared<ImmediateLink>(*group);
    ASSERT_TRUE(group->newConnectionHandler(link));
    link->receive(NetworkDevice::make("phone-A", "", nullptr));
    ASSERT_EQ(cameraTables.size(), 1u);

    link->fail();
    EXPECT_EQ(link->cancels, 1);
    EXPECT_FALSE(link->heldWhileCancelled);
    EXPECT_TRUE(group->connections().empty());
    ASSERT_EQ(cameraTables.size(), 2u);
    EXPECT_TRUE(cameraTables.values()[1].empty());

    // Whatever the link does afterwards no longer reaches the group.
    link->receive(ClientVideoPipelineSettings(true));
    EXPECT_EQ(forwarded.size(), 1u);
}

// A bare socket from another loopback address, as another host would open.
asio::ip::tcp::socket strangerFrom(const char* source, std::uint16_t port) {
    asio::ip::tcp::socket socket(WorkerPool::shared().context());
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(source), 0});
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    return socket;
}

// One host gets its own share of the strangers' quota: beyond it that host
// is refused, while another host still gets in; refusals are logged with
// the address, once per interval however many there are.
TEST_F(ConnectionGroupTest, EachAddressHasItsShareOfTheStrangersQuota) {
    ConnectionGroup::Limits limits;
    limits.maximumUnregisteredLinksPerAddress = 2;
    makeGroup(limits);
    std::vector<std::string> warnings;
    std::mutex mutex;
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.level == Log::Level::warning) warnings.push_back(entry.message);
    });

    std::vector<asio::ip::tcp::socket> strangers;
    for (int i = 0; i < 5; ++i) strangers.push_back(strangerFrom("127.0.0.2", acceptor->port()));
    ASSERT_TRUE(refused.waitFor(3));
    EXPECT_EQ(group->connections().size(), 2u);

    auto phone = connectPhone(6);
    EXPECT_EQ(group->connections().size(), 3u);
    phone->announce("phone-A");
    ASSERT_TRUE(cameraTables.waitFor(1));

    std::lock_guard lock(mutex);
    std::size_t refusals = 0;
    for (const auto& w : warnings) {
        if (w.find("Refused a phone link") == std::string::npos) continue;
        ++refusals;
        EXPECT_NE(w.find("127.0.0.2"), std::string::npos) << w;
    }
    EXPECT_EQ(refusals, 1u);
}

// A link that has not said which phone it is within the deadline is closed;
// one that has stays.
TEST_F(ConnectionGroupTest, UnannouncedLinksAreClosedAtTheDeadline) {
    ConnectionGroup::Limits limits;
    limits.announceDeadline = std::chrono::milliseconds(300);
    makeGroup(limits);
    auto silent = connectPhone(1);
    auto phone = connectPhone(2);
    phone->announce("phone-A");
    ASSERT_TRUE(cameraTables.waitFor(1));
    EXPECT_TRUE(test::eventually([&] { return silent->link->state() && silent->link->state()->isFinal(); }));
    EXPECT_TRUE(test::eventually([&] { return group->connections().size() == 1; }));
    EXPECT_TRUE(phone->link->isConnected());
    EXPECT_EQ(group->connectedCameras().size(), 1u);
}

// Links of this machine's own (USB) never count against the strangers from
// the network, whose quota may be full; they have a bound of their own.
TEST_F(ConnectionGroupTest, LocalLinksNeverCountAgainstNetworkStrangers) {
    ConnectionGroup::Limits limits;
    limits.maximumUnregisteredLinks = 1;
    limits.maximumLocalLinks = 1;
    makeGroup(limits);
    auto stranger = connectPhone(1);
    auto another = connectPhone(2);
    ASSERT_TRUE(refused.waitFor(1));

    auto usb = std::make_shared<ImmediateLink>(*group);
    EXPECT_TRUE(group->newConnectionHandler(usb));
    usb->receive(NetworkDevice::make("usb-phone", "", nullptr));
    ASSERT_TRUE(cameraTables.waitFor(1));
    EXPECT_FALSE(group->newConnectionHandler(std::make_shared<ImmediateLink>(*group)));
}

TEST_F(ConnectionGroupTest, UsbOrFirstFallsBackToTheFirstCameraWithoutAUsbPhone) {
    makeGroup();
    auto phone = connectPhone(1);
    phone->announce("phone-A");
    ASSERT_TRUE(cameraTables.waitFor(1));
    auto overTcp = group->connectedCameras().begin()->second;
    EXPECT_TRUE(group->isNetworkDeviceConnected(*overTcp.networkDevice()));
    EXPECT_FALSE(group->isNetworkDeviceConnectedOverUSB(*overTcp.networkDevice()));

    auto local = Camera::avCamera("video0");
    EXPECT_EQ(usbOrFirst({local, overTcp}, *group)->id(), "video0");
    EXPECT_EQ(usbOrFirst({overTcp, local}, *group)->id(), "phone-A");
    EXPECT_FALSE(usbOrFirst({}, *group));
}

}  // namespace
}  // namespace sorven
