// The device browser against a scripted daemon: its Listen session, the
// device set it keeps from Attached and Detached reports, its failures and
// its retries while the daemon is away.
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <thread>

#include "UsbmuxTestPeer.h"
#include "kit/link/usbmux/USBDeviceBrowser.h"
#include "kit/link/usbmux/UsbmuxdError.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using BrowserState = USBDeviceBrowser::State;
using Devices = std::set<USBDevice>;

// Each test runs a real browser against a scripted daemon that listens on a path in a temporary
// directory. The browser's handlers append every report to a recorder, while the test thread plays
// the daemon through `peer`: it reads the request, writes framed replies, then waits for a number
// of reports before looking at them. Reports arrive asynchronously, so a value read without such a
// wait may not be there yet. The recorders are declared after the browser and so are destroyed
// before it, which is why teardown has to cancel and drain first.
class USBDeviceBrowserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.listening()); }
    // The cancelled report comes on the queue; drain it before the recorders
    // it writes to go away.
    void TearDown() override {
        browser->cancel();
        queue->sync([] {});
    }

    // Both handlers go in before the browser starts, so the first report cannot slip past the
    // recorders.
    void start() {
        browser->setStateUpdateHandler([this](const BrowserState& state) {
            EXPECT_TRUE(queue->isCurrent());
            states.add(state);
        });
        // Each report carries the whole set, not a change, so `sets.values()[n]` is a snapshot of
        // the devices after report n, counted from zero.
        browser->setDiscoveredDevicesChangedHandler([this](const Devices& devices) { sets.add(devices); });
        browser->start(queue);
    }

    // Starts the browser, checks its Listen request and answers it.
    void startBrowsing() {
        // This helper has to return void, since gtest's ASSERT macros leave the function with a
        // bare return. It keeps the accepted connection in `peer`, so the session stays open for
        // the test that called it.
        start();
        peer = daemon.accept();
        ASSERT_TRUE(peer.valid());
        auto request = peer.readFrame();
        ASSERT_TRUE(request);
        auto listen = PlistNode::parse(*request);
        ASSERT_TRUE(listen);
        // Parsing alone would not tell which plist format was sent, so the first five bytes pin
        // the request to XML.
        EXPECT_EQ(std::string(request->begin(), request->begin() + 5), "<?xml");
        EXPECT_EQ(PlistNode::stringMember(listen.get(), "MessageType"), "Listen");
        peer.writeFrame(test::resultXml(0));
        ASSERT_TRUE(states.waitFor(1));
        ASSERT_EQ(states.values()[0], BrowserState::browsing());
    }

    std::set<std::int64_t> locations() const {
        std::set<std::int64_t> out;
        for (auto& device : browser->discoveredDevices()) out.insert(device.locationID);
        return out;
    }

    // Members are built in this order: the directory must exist before the daemon takes a path in
    // it, and the browser needs the daemon's path.
    test::TempDir dir;
    test::ScriptedDaemon daemon{(dir / "usbmuxd").string()};
    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("co.sorven.USBDeviceBrowser");
    std::shared_ptr<USBDeviceBrowser> browser =
        USBDeviceBrowser::create(test::bodyBudget(), {daemon.path(), std::chrono::milliseconds(50)});
    test::Recorder<BrowserState> states;
    test::Recorder<Devices> sets;
    test::PeerSocket peer;
};

TEST_F(USBDeviceBrowserTest, ResultZeroStartsBrowsingOnce) {
    EXPECT_EQ(browser->state(), BrowserState::setup());
    startBrowsing();
    // Drains the queue so that a second state report already waiting there would be counted by the
    // next check.
    queue->sync([] {});
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(browser->state(), BrowserState::browsing());
}

TEST_F(USBDeviceBrowserTest, AFailedResultFailsWithTheDaemonErrorAndClosesTheSession) {
    start();
    peer = daemon.accept();
    ASSERT_TRUE(peer.readFrame());
    peer.writeFrame(test::resultXml(1));
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.values()[0], BrowserState::failed(UsbmuxdError::badCommand));
    // Seen from the daemon's end: the browser itself hangs up after a nonzero result.
    EXPECT_TRUE(peer.closedByPeer());
}

TEST_F(USBDeviceBrowserTest, AttachedAndDetachedMaintainTheSet) {
    startBrowsing();
    peer.writeFrame(test::attachedXml(test::deviceProperties(5, 0x10)));
    peer.writeFrame(test::attachedXml(test::deviceProperties(5, 0x10)));  // the same again
    // Same number, other location: this counts as a second device, so the set grows from one entry
    // to two, and the network device after it makes three.
    peer.writeFrame(test::attachedXml(test::deviceProperties(5, 0x20)));  // differs in location
    peer.writeFrame(test::attachedXml(test::deviceProperties(6, 0x30, "Network")));
    ASSERT_TRUE(sets.waitFor(4));
    EXPECT_EQ(sets.values()[0].size(), 1u);
    EXPECT_EQ(sets.values()[1].size(), 1u) << "a repeated report is passed on but adds nothing";
    EXPECT_EQ(locations(), (std::set<std::int64_t>{0x10, 0x20, 0x30}));
    auto devices = browser->discoveredDevices();
    EXPECT_EQ(std::prev(devices.end())->connectionType, USBDevice::ConnectionType::network);

    // The report names just the number 5, and both entries with that number go, at 0x10 and at
    // 0x20; 0x30 belongs to device 6.
    peer.writeFrame(test::detachedXml(5));
    ASSERT_TRUE(sets.waitFor(5));
    EXPECT_EQ(locations(), (std::set<std::int64_t>{0x30}));

    peer.writeFrame(test::detachedXml(42));
    ASSERT_TRUE(sets.waitFor(6));
    EXPECT_EQ(sets.values()[5], sets.values()[4]) << "an unknown number leaves the set but is still reported";
}

TEST_F(USBDeviceBrowserTest, UnusableRepliesChangeNothingAndBrowsingGoesOn) {
    startBrowsing();
    auto noSerial = test::deviceProperties(5);
    plist_dict_remove_item(noSerial.get(), "USBSerialNumber");
    peer.writeFrame(test::attachedXml(std::move(noSerial)));
    // Here the number is sent as a string instead of an integer, which makes the report unusable.
    auto textualDetach = test::plistMessage("Detached");
    textualDetach.set("DeviceID", PlistNode::string("5"));
    peer.writeFrame(textualDetach.xml());
    peer.writeFrame({'n', 'o', 'p', 'e'});
    peer.writeFrame(test::plistMessage("Paired").xml());
    // A valid report closes the series as a marker. Its set is the first one recorded, which shows
    // that the four frames before it produced no report.
    peer.writeFrame(test::attachedXml(test::deviceProperties(8)));
    ASSERT_TRUE(sets.waitFor(1));
    EXPECT_EQ(sets.values()[0].size(), 1u);
    EXPECT_EQ(sets.values()[0].begin()->deviceID, 8);
    EXPECT_EQ(states.size(), 1u);
}

TEST_F(USBDeviceBrowserTest, BinaryRepliesAreReadLikeXml) {
    start();
    peer = daemon.accept();
    ASSERT_TRUE(peer.readFrame());
    auto result = test::plistMessage("Result");
    result.set("Number", PlistNode::integer(0));
    peer.writeFrame(result.binary());
    auto attached = test::plistMessage("Attached");
    attached.set("Properties", test::deviceProperties(3));
    peer.writeFrame(attached.binary());
    // The result was written before the device, so once a set has arrived the browsing state is
    // already recorded and needs no wait of its own.
    ASSERT_TRUE(sets.waitFor(1));
    EXPECT_EQ(states.values()[0], BrowserState::browsing());
    EXPECT_EQ(sets.values()[0].begin()->deviceID, 3);
}

TEST_F(USBDeviceBrowserTest, CancelEndsBrowsingWhateverTheStateAndSilencesTheSession) {
    start();
    peer = daemon.accept();
    ASSERT_TRUE(peer.readFrame());
    peer.writeFrame(test::resultXml(6));
    ASSERT_TRUE(states.waitFor(1));
    ASSERT_EQ(states.values()[0], BrowserState::failed(UsbmuxdError::badVersion));
    browser->cancel();
    // The failure was report one; cancelling adds a second even though browsing never began.
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], BrowserState::cancelled());
    EXPECT_EQ(browser->state(), BrowserState::cancelled());
    // No retry after a cancel.
    EXPECT_FALSE(daemon.accept(std::chrono::milliseconds(300)).valid());
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(USBDeviceBrowserTest, LosingTheDaemonIsReportedOnceAndANewSessionStartsAfresh) {
    startBrowsing();
    peer.writeFrame(test::attachedXml(test::deviceProperties(5)));
    ASSERT_TRUE(sets.waitFor(1));

    peer.close();  // the daemon went away
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], BrowserState::failed(asio::error::eof));
    EXPECT_EQ(browser->discoveredDevices().size(), 1u) << "the last report stays until a new session";

    // A retry that is refused adds no report; the next one browses again.
    auto refused = daemon.accept();
    ASSERT_TRUE(refused.valid());
    ASSERT_TRUE(refused.readFrame());
    // Hangs up after the Listen request without answering it, so this attempt ends before any
    // result.
    refused.close();
    auto next = daemon.accept();
    ASSERT_TRUE(next.valid());
    ASSERT_TRUE(next.readFrame());
    next.writeFrame(test::resultXml(0));
    // Three reports in all: browsing, failed, browsing. Had the refused attempt been reported, the
    // third would be another failure.
    ASSERT_TRUE(states.waitFor(3));
    EXPECT_EQ(states.values()[2], BrowserState::browsing());
    EXPECT_EQ(states.size(), 3u);
    // The snapshots run {5}, {}, {9}: the new session first reports an empty set, so device 5 does
    // not linger beside device 9.
    ASSERT_TRUE(sets.waitFor(2));
    EXPECT_TRUE(sets.values()[1].empty()) << "the new daemon session announces its devices anew";
    next.writeFrame(test::attachedXml(test::deviceProperties(9)));
    ASSERT_TRUE(sets.waitFor(3));
    EXPECT_EQ(sets.values()[2].begin()->deviceID, 9);
}

// Stands outside the fixture, whose daemon listens from the start; here the path must have no
// listener at first. The suite name differs because gtest does not allow TEST and TEST_F to share
// one.
TEST(USBDeviceBrowser, WithoutADaemonItFailsOnceAndFindsOneThatAppearsLater) {
    test::TempDir dir;
    auto path = (dir / "usbmuxd").string();
    auto queue = std::make_shared<DispatchQueue>("co.sorven.USBDeviceBrowser");
    auto browser = USBDeviceBrowser::create(test::bodyBudget(), {path, std::chrono::milliseconds(20)});
    test::Recorder<BrowserState> states;
    browser->setStateUpdateHandler([&](const BrowserState& state) { states.add(state); });
    browser->start(queue);
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.values()[0].kind, BrowserState::Kind::failed);

    // Five times the 20 ms given to the browser above.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several silent retries
    EXPECT_EQ(states.size(), 1u);

    test::ScriptedDaemon daemon(path);
    auto peer = daemon.accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(peer.readFrame());
    peer.writeFrame(test::resultXml(0));
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], BrowserState::browsing());
    browser->cancel();
    // Waiting for the cancelled report also keeps the local recorder alive until the handler has
    // delivered it.
    ASSERT_TRUE(states.waitFor(3));
    EXPECT_EQ(states.values()[2], BrowserState::cancelled());
}

}  // namespace
}  // namespace sorven
