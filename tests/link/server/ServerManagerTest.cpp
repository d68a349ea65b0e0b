// The server manager against the stand-in USB daemon and an in-process phone
// built on the phone side of the link: the USB timer gives every attached
// phone one link and replaces a failed one, sends take USB before TCP, the
// Bonjour name reaches phones on USB, and the camera socket is opened safely.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "LinkTestSupport.h"
#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/phone/NetworkClientManager.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/server/UsbOrFirst.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/platform/VirtualExecutor.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using test::Recorder;

// Each call makes a new device object, so a check against phoneA() holds only because the group
// looks phones up by device id and not by object identity.
std::shared_ptr<NetworkDevice> phoneA() { return NetworkDevice::make("phone-A", "Alice's phone", nullptr); }

// One in-process phone is reachable two ways: over TCP at the server's wireless listener, and
// through the daemon's tunnel at the phone's own USB listener. The USB timer runs on the virtual
// executor `ticks`, so it moves only when a test advances it. The links themselves run in real
// time on other threads, which is why their effects are awaited with eventually() after a tick.
class ServerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        NetworkClientManager::Options phoneOptions;
        // Port 0 lets the system pick a free port; the real one is read back from localPort()
        // below for the daemon's port map.
        phoneOptions.usbPort = 0;
        phoneOptions.interfaceCheck = [](const NetworkInterface& i) { return i.isLoopback(); };
        phone = NetworkClientManager::make(test::bodyBudget(), phoneOptions);
        ASSERT_TRUE(phone->usbListener());
        phone->registerDevice(phoneA());
        phone->usbListener()->start(phoneQueue);
        // Each message is stored with the connection type the phone has at the moment of arrival,
        // which is how tests later tell USB deliveries from TCP ones. The callback holds the phone
        // weakly so that the subscription does not keep alive the object it listens to.
        phoneSubscriptions.insert(phone->receivedMessagePublisher().sink(
            [add = phoneReceived.adder(), weak = std::weak_ptr(phone)](const std::optional<SorvenMessage>& m) {
                if (auto phone = weak.lock(); phone && m) add({*m, phone->connectionType()});
            }));

        // The server dials the app's fixed USB port on the device, while the phone listens on
        // whatever port it was given. The map joins the two: with an app port of 5000 and a phone
        // listening on 40123, the argument reads "5000:40123".
        auto appPort = std::to_string(Constants::conditionalConstants().USBPort);
        daemon = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "fake-usbmuxd").string(),
            std::vector<std::string>{"--socket", muxPath, "--map-port",
                                     appPort + ":" + std::to_string(phone->usbListener()->localPort())});
        // The daemon has to be listening before the server starts to browse, or the browser would
        // find no socket to connect to.
        ASSERT_TRUE(daemon->waitForText("ready"));
        UsbmuxdEndpoint::setPath(muxPath);

        NetworkServerManager::Options options;
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
        options.dalSocketPath = (dir / "dal" / "camera.socket").string();
        server = NetworkServerManager::make(ticks, notificationCenter, test::bodyBudget(), options);
        server->startBrowsingForWiredConnections();
        serverSubscriptions.insert(server->connectionGroup().connectedCamerasPublisher().dropFirst().sink(
            [add = cameraTables.adder()](const ConnectionGroup::Cameras& c) { add(c); }));
    }
    // TearDown also runs when an ASSERT in SetUp ended it early, so the daemon and the server may
    // still be null here. Subscriptions go first, so the recorders see nothing of the shutdown.
    void TearDown() override {
        serverSubscriptions.cancelAll();
        phoneSubscriptions.cancelAll();
        // The daemon goes first, so the USB side ends the way it does when
        // the daemon quits, and every link is final before the checks.
        if (daemon) daemon->stop();
        if (server) {
            // An empty link list alone would already hold for a test that never attached a phone;
            // the browser's state shows that the daemon's end was really noticed.
            EXPECT_TRUE(test::eventually([&] {
                return server->wiredBrowser().state().kind != USBDeviceBrowser::State::Kind::browsing &&
                       usbLinks().empty();
            })) << "USB links still held: "
                << usbLinks().size();
        }
        server.reset();
        phone.reset();
        // The path is static state that outlives this fixture, while the socket it names lies in
        // the fixture's temporary directory.
        UsbmuxdEndpoint::setPath({});
    }

    // Returns once the browser lists the device, because a tick that came earlier would find
    // nothing to link. For device 5 the daemon is told "attach 5 SERIAL5".
    void attach(std::int64_t deviceNumber) {
        daemon->tell("attach " + std::to_string(deviceNumber) + " SERIAL" + std::to_string(deviceNumber));
        ASSERT_TRUE(test::eventually([&] {
            for (const auto& d : server->wiredBrowser().discoveredDevices())
                if (d.deviceID == deviceNumber) return true;
            return false;
        }));
    }

    // The group's USB links now, by id.
    std::vector<std::int64_t> usbLinks() const {
        std::vector<std::int64_t> ids;
        // The group's table holds TCP links as well, so the concrete type of the link picks out
        // the USB ones. A link is listed from the time the group holds it, even before its phone
        // has announced itself.
        for (const auto& [id, link] : server->connectionGroup().connections())
            if (dynamic_cast<USBNetworkConnection*>(link.get())) ids.push_back(id);
        return ids;
    }
    // Stricter than a non-empty usbLinks(): the phone must also have announced itself over the USB
    // link.
    bool usbPhoneRegistered() const { return server->connectionGroup().isNetworkDeviceConnectedOverUSB(*phoneA()); }

    std::size_t phoneReceivedCount(const std::function<bool(const SorvenMessage&, ConnectionInterface)>& match) const {
        return phoneReceived.count([&](const auto& entry) { return match(entry.first, entry.second); });
    }

    test::TempDir dir;
    std::string muxPath = (dir / "usbmuxd").string();
    // The executor and the notification center are declared before the server that is made with
    // them, so they are destroyed after it.
    VirtualExecutor ticks;
    SorvenNotificationCenter notificationCenter;
    std::shared_ptr<DispatchQueue> phoneQueue = std::make_shared<DispatchQueue>("co.sorven.test.phone.usb");
    std::shared_ptr<NetworkClientManager> phone;
    std::unique_ptr<test::ToolProcess> daemon;
    std::shared_ptr<NetworkServerManager> server;
    Recorder<std::pair<SorvenMessage, ConnectionInterface>> phoneReceived;
    Recorder<ConnectionGroup::Cameras> cameraTables;
    CancellableSet phoneSubscriptions;
    CancellableSet serverSubscriptions;
};

TEST_F(ServerManagerTest, AnAttachedPhoneKeepsOneUsbLinkWhichIsReplacedAfterItFails) {
    attach(5);
    ticks.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::eventually([&] { return usbPhoneRegistered(); }));
    auto first = usbLinks();
    ASSERT_EQ(first.size(), 1u);

    // Later ticks find the link and leave it alone.
    for (int i = 0; i < 3; ++i) ticks.advance(std::chrono::seconds(1));
    // Ids are compared and not just counts: a link that had been dropped and reopened would still
    // count as one, but under a new id.
    EXPECT_EQ(usbLinks(), first);
    // Without a Bonjour name there is nothing to tell the phone.
    EXPECT_EQ(
        phoneReceivedCount([](const SorvenMessage& m, auto) { return std::holds_alternative<GeneralSettings>(m); }),
        0u);

    // The phone's end of the tunnel goes while the phone stays attached.
    phone->usbConnection()->usbDeviceConnection()->cancel();
    // The group must have let go of the failed link before the next tick. That single tick would
    // otherwise still find a link for the device and open no other, and the wait after it would
    // time out.
    ASSERT_TRUE(test::eventually([&] { return usbLinks().empty() && !usbPhoneRegistered(); }));
    ticks.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::eventually([&] { return usbPhoneRegistered(); }));
    auto second = usbLinks();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);

    // A detached phone gets no new link.
    daemon->tell("detach 5");
    // The device must be gone from the browser too, since a tick that still saw it as attached
    // would link it again.
    ASSERT_TRUE(
        test::eventually([&] { return usbLinks().empty() && server->wiredBrowser().discoveredDevices().empty(); }));
    ticks.advance(std::chrono::seconds(1));
    EXPECT_TRUE(usbLinks().empty());
}

TEST_F(ServerManagerTest, TwoAttachedDevicesGetALinkEachInOneTick) {
    attach(5);
    attach(6);
    // Time advances only once, so a timer that served one device per tick would leave one of the
    // two "connect" lines below missing.
    ticks.advance(std::chrono::seconds(1));
    // Both tunnels end at the one phone here, which keeps only its latest USB
    // connection, so one of the links may end at any moment; the daemon
    // tells which tunnels were asked for.
    EXPECT_TRUE(daemon->waitForText("connect 5"));
    EXPECT_TRUE(daemon->waitForText("connect 6"));
}

TEST_F(ServerManagerTest, SendsTakeUsbWhileThePhoneHasItAndTheBonjourNameReachesItThere) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
    server->startListeningForWirelessConnections();
    // Port and name are each published in their own time after the start; the phone dials the
    // first and is later told the second.
    ASSERT_TRUE(test::eventually([&] { return server->wirelessListener().port().has_value(); }));
    ASSERT_TRUE(test::eventually([&] { return server->wirelessListener().localEndpointName().has_value(); }));
    const auto name = *server->wirelessListener().localEndpointName();

    phone->connect(NetworkEndpoint::hostPort("127.0.0.1", *server->wirelessListener().port()));
    ASSERT_TRUE(test::eventually([&] { return server->connectionGroup().isNetworkDeviceConnected(*phoneA()); }));
    // No device is attached and no tick has passed, so TCP is the phone's only way in.
    EXPECT_FALSE(usbPhoneRegistered());

    Recorder<std::optional<NetworkError>> results;
    auto record = [&](const std::optional<NetworkError>& e) { results.add(e); };
    // Another object with the same device id reaches the same phone.
    auto sameID = NetworkDevice::make("phone-A", "renamed", nullptr);
    server->send(ClientVideoPipelineSettings(true), *sameID, record);
    ASSERT_TRUE(test::eventually([&] {
        return phoneReceivedCount([](const SorvenMessage& m, ConnectionInterface i) {
                   return std::holds_alternative<ClientVideoPipelineSettings>(m) && i == ConnectionInterface::wifi;
               }) == 1;
    }));

    attach(5);
    ticks.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::eventually([&] { return usbPhoneRegistered(); }));
    // The table is kept per link and not per phone, so phone-A counts twice: once over TCP, once
    // over USB.
    EXPECT_EQ(server->connectionGroup().connectedCameras().size(), 2u);
    ASSERT_TRUE(test::eventually([&] {
        return phoneReceivedCount([&](const SorvenMessage& m, ConnectionInterface i) {
                   auto* s = std::get_if<GeneralSettings>(&m);
                   return s && i == ConnectionInterface::usb &&
                          *s == GeneralSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                name);
               }) == 1;
    }));

    // Both links are up now, so the interface recorded by the phone shows which one the server
    // chose.
    server->send(ClientVideoPipelineSettings(false), *sameID, record);
    ASSERT_TRUE(test::eventually([&] {
        return phoneReceivedCount([](const SorvenMessage& m, ConnectionInterface i) {
                   return std::holds_alternative<ClientVideoPipelineSettings>(m) && i == ConnectionInterface::usb;
               }) == 1;
    }));
    auto cameras = server->connectionGroup().connectedCameras();
    // Either entry will do, as both links belong to phone-A.
    auto phoneCamera = cameras.begin()->second;
    auto stranger = Camera::networkCamera(NetworkDevice::make("phone-X", "", nullptr));
    // The USB phone wins although it stands second in the list; without one, the first camera
    // would be chosen.
    EXPECT_EQ(usbOrFirst({stranger, phoneCamera}, server->connectionGroup())->id(), "phone-A");
    EXPECT_EQ(usbOrFirst({Camera::avCamera("video0"), phoneCamera}, server->connectionGroup())->id(), "phone-A");

    // Without its USB link the phone is reached over TCP again.
    phone->usbConnection()->usbDeviceConnection()->cancel();
    // Sending before the group has dropped the USB link could still pick the dying tunnel.
    ASSERT_TRUE(test::eventually([&] { return !usbPhoneRegistered(); }));
    server->send(ClientVideoPipelineSettings(true), *sameID, record);
    ASSERT_TRUE(test::eventually([&] {
        return phoneReceivedCount([](const SorvenMessage& m, ConnectionInterface i) {
                   return std::holds_alternative<ClientVideoPipelineSettings>(m) && i == ConnectionInterface::wifi;
               }) == 2;
    }));
    // The next tick links it over USB again, and tells it the name again.
    ticks.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::eventually([&] {
        return phoneReceivedCount([](const SorvenMessage& m, ConnectionInterface) {
                   return std::holds_alternative<GeneralSettings>(m);
               }) == 2;
    }));

    server->send(ClientVideoPipelineSettings(true), *NetworkDevice::make("nobody", "", nullptr), record);
    // Four sends carried the recorder: one over TCP, one over USB, one over TCP again, and this
    // one to a device nobody has. That gives three empty results and one noConnection.
    ASSERT_TRUE(results.waitFor(4));
    auto all = results.values();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::nullopt), 3);
    EXPECT_EQ(all.back(), NetworkError::noConnection());
    EXPECT_EQ(server->deviceConnected(), "phone-A");
}

// A socket left behind by an earlier run of ours: bound, then abandoned.
void leaveStaleSocket(const std::filesystem::path& path) {
    // Binding creates the socket file and closing the descriptor does not remove it, so the path
    // stays behind with nobody listening.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back from the copy, so the path stays terminated
    // even when it is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(ServerManagerTest, TheCameraSocketReplacesAStaleSocketOfOursButNotAForeignFile) {
    const std::filesystem::path path = server->dalSocketPath();
    std::filesystem::create_directories(path.parent_path());
    // Replacing the permissions gives exactly owner-only access, whatever the umask left on the
    // new directory.
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    leaveStaleSocket(path);
    server->startListeningForDALClients();
    ASSERT_TRUE(test::eventually([&] {
        auto state = server->dalListener().state();
        return state && state->kind() == ListenerState::Kind::ready;
    }));

    NetworkServerManager::Options options;
    options.dalSocketPath = (path.parent_path() / "planted").string();
    auto other = NetworkServerManager::make(ticks, notificationCenter, test::bodyBudget(), options);
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before the listener starts.
    std::ofstream(options.dalSocketPath) << "not a socket";
    other->startListeningForDALClients();
    // Read without waiting: the refusal has to be settled by the time the start call returns.
    auto state = other->dalListener().state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind(), ListenerState::Kind::failed);
    std::ifstream planted(options.dalSocketPath);
    std::string content;
    // Reading the text back shows that the file was neither removed nor overwritten.
    std::getline(planted, content);
    EXPECT_EQ(content, "not a socket");
}

// A desktop without the USB daemon, or with its socket left behind by one
// that stopped, is usual: the browser's failure is a warning, not an error.
TEST(ServerManagerWithoutUsbDaemon, TheMissingDaemonIsAWarningNotAnError) {
    test::configureConstantsForTests();
    test::TempDir dir;
    // Left behind: a socket file nobody listens on.
    const std::string stale = (dir / "stale").string();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // Connecting fails differently in the two cases: with no such file for the absent path, and
    // with a refused connection for the stale one. Both must be reported alike.
    for (const std::string& path : {(dir / "absent").string(), stale}) {
        SCOPED_TRACE(path);
        std::mutex mutex;
        std::vector<Log::Entry> entries;
        // Subscribed before the server exists, so that no early entry is missed. Entries may come
        // from other threads, hence the lock here and in `said`.
        auto watch = Log::logs().sink([&](const Log::Entry& entry) {
            std::lock_guard lock(mutex);
            entries.push_back(entry);
        });
        auto said = [&](Log::Level level) {
            std::lock_guard lock(mutex);
            return std::count_if(entries.begin(), entries.end(), [&](const Log::Entry& e) {
                return e.level == level && (e.message.find("USB") != std::string::npos);
            });
        };
        UsbmuxdEndpoint::setPath(path);
        VirtualExecutor ticks;
        NetworkServerManager::Options options;
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
        options.dalSocketPath = (dir / "dal" / "camera.socket").string();
        SorvenNotificationCenter notificationCenter;
        auto server = NetworkServerManager::make(ticks, notificationCenter, test::bodyBudget(), options);
        server->startBrowsingForWiredConnections();
        EXPECT_TRUE(test::eventually([&] { return said(Log::Level::warning) > 0; })) << "nothing said";
        // Checked only after the warning has arrived; before that, having no errors would prove
        // nothing.
        EXPECT_EQ(said(Log::Level::error), 0);
        // Cancelled before the server goes, so entries logged during its shutdown are not
        // collected.
        watch.cancel();
        server.reset();
        UsbmuxdEndpoint::setPath({});
    }
}

}  // namespace
}  // namespace sorven
