// The debug window against a real server manager on loopback: a simulated
// phone streaming at 30 frames per second draws one line of intervals near
// 1/30 s, a camera client on the camera socket is listed with its name and
// state, the logger's repeats collapse, and the peer-to-peer switch restarts
// the phone listener once and tells the phone with nothing else.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <algorithm>
#include <numeric>

#include "app/debug/DebugDALPage.h"
#include "app/debug/DebugLogPage.h"
#include "app/debug/DebugNetworkingPage.h"
#include "app/debug/DebugWindowController.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/camera/CameraSocketTestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::debugwindow {
namespace {

using namespace std::chrono_literals;

using test::pumpUntil;

class DebugLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback");
        NetworkServerManager::Options options;
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
        options.dalSocketPath = (dir / "dal" / "camera.socket").string();
        server = NetworkServerManager::make(MainLoop::shared(), notifications.center(), test::bodyBudget(), options);
        notifications.track(server->dalListener());
        server->startListeningForWirelessConnections();
        server->startListeningForDALClients();
        ASSERT_TRUE(test::eventually([&] { return server->wirelessListener().port().has_value(); }));
        listenerStates.insert(
            server->wirelessListener().listenerStatePublisher().sink([this](const std::optional<ListenerState>& state) {
                if (state && state->kind() == ListenerState::Kind::ready) ++readyStates;
            }));

        DebugEnvironment environment;
        environment.main = &MainLoop::shared();
        environment.server = server.get();
        environment.logs = Log::logs();
        window.reset(make<DebugWindowController>(environment));
    }
    void TearDown() override {
        PersistentSettings::setUsePeerToPeer(false);
        listenerStates.cancelAll();
        window.reset();
        phone.reset();
        server.reset();
    }

    void startPhone() {
        phone = std::make_unique<test::ToolProcess>(
            (test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", "SIM-1", "--device-name", "Sim", "--connect",
                                     "127.0.0.1:" + std::to_string(*server->wirelessListener().port()), "--pattern",
                                     "--size", "320x180", "--fps", "30"},
            test::ToolProcess::Environment{{"XDG_CONFIG_HOME", (dir / "config").string()},
                                           {"XDG_DATA_HOME", (dir / "data").string()}});
        ASSERT_TRUE(test::eventually([&] { return server->connectionGroup().connectedCameras().size() == 1; }, 20s))
            << "phone-sim did not register";
    }

    test::TempDir dir;
    test::CameraSocketNotifications notifications;
    std::shared_ptr<NetworkServerManager> server;
    std::unique_ptr<test::ToolProcess> phone;
    std::unique_ptr<DebugWindowController> window;
    std::atomic<int> readyStates{0};
    CancellableSet listenerStates;
};

TEST_F(DebugLinkTest, APhoneAtThirtyFramesASecondDrawsOneLineOfIntervalsNearAThirtieth) {
    startPhone();
    auto* graph = window->networking()->rawNetworkGraphView;
    ASSERT_TRUE(pumpUntil([&] { return graph->dataSource().size() == 1 && graph->dataSource()[0].size() >= 45; }))
        << "series: " << graph->dataSource().size();
    EXPECT_EQ(graph->labels(), QStringList{"Sim"});
    auto intervals = graph->dataSource()[0];
    // The first interval runs from the set-up; the rest are the phone's pace.
    // Their mean, not their median: on a busy machine pictures arrive in
    // bursts (a long gap, then several at once), which moves the median but
    // not the average of a phone that keeps its pace.
    intervals.erase(intervals.begin());
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(intervals.size());
    EXPECT_NEAR(mean, 1.0 / 30, 0.01);

    // The phone goes: the graph starts over without it.
    phone.reset();
    ASSERT_TRUE(pumpUntil([&] { return graph->dataSource().empty() && graph->labels().isEmpty(); }));
}

TEST_F(DebugLinkTest, ACameraClientIsListedWithItsNameAndStateAndTheLogCollapses) {
    test::RawSocketClient client;
    ASSERT_EQ(client.connect(server->dalSocketPath()), 0);
    ASSERT_TRUE(client.send(DALMessage("TestClient", DALMessage::Command::start)));
    auto& clients = window->dal()->model();
    const auto row0 = [&] {
        QStringList cells;
        for (int column = 0; column < 3; ++column) cells << clients.index(0, column).data().toString();
        return cells.join(" · ");
    };
    ASSERT_TRUE(pumpUntil([&] { return clients.rowCount() == 1 && row0() == "# 0 · TestClient · true"; }))
        << row0().toStdString();
    EXPECT_EQ(clients.index(0, 4).data().toString(), "0 FPS");

    auto& logs = window->logs()->logs();
    const int before = logs.rowCount();
    for (int i = 0; i < 3; ++i) Log::error("x");
    ASSERT_TRUE(pumpUntil(
        [&] { return logs.rowCount() == before + 1 && logs.index(0, 0).data(DebugLogModel::countRole) == 3; }));
    EXPECT_EQ(logs.index(0, 0).data().toString(), "x");
}

TEST_F(DebugLinkTest, ThePeerToPeerSwitchRestartsTheListenerOnceAndTellsThePhoneOnlyThat) {
    startPhone();
    auto* box = window->networking()->usePeerToPeerCheckBox;
    EXPECT_FALSE(box->isChecked());
    readyStates = 0;
    const auto from = phone->lineCount();
    box->click();
    EXPECT_TRUE(PersistentSettings::usePeerToPeer());
    const auto settings = phone->waitFor(
        [](const nlohmann::json& e) {
            return e.value("event", "") == "received" && e.contains("message") &&
                   e["message"].value("kind", "") == "generalSettings";
        },
        10s, from);
    ASSERT_TRUE(settings) << "no settings reached the phone";
    EXPECT_EQ((*settings)["message"], (nlohmann::json{{"kind", "generalSettings"}, {"usePeerToPeer", true}}));
    ASSERT_TRUE(test::eventually([&] { return readyStates >= 1; }));
    EXPECT_EQ(readyStates, 1);
    EXPECT_TRUE(server->wirelessListener().port().has_value());
}

}  // namespace
}  // namespace sorven::debugwindow
