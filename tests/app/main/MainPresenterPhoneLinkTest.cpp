// What the main presenter sends a phone reaches it: a simulated phone
// (phone-sim, linked over TCP on loopback to a real server manager) prints
// the blur switch and the lens pick it receives, and the server side's
// record of the phone takes the picked lens.
#include <gtest/gtest.h>

#include "MainScreenHarness.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/platform/MainLoop.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/transport/TestBodyBudget.h"
#include "tools/ToolProcess.h"

namespace sorven::mainscreen::test {
namespace {

using nlohmann::json;

// A fixture that runs a real server on loopback and phone-sim as a child process connected to it.
// SetUp returns once the server lists that phone as a connected camera, so a test body starts with
// `phone` set.
class MainPresenterPhoneLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        sorven::test::configureConstantsForTests();
        SORVEN_REQUIRE_SERVICE(sorven::test::privateAvahiRunning(), "avahi-daemon on loopback");
        NetworkServerManager::Options options;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // number is known only once the listener is up, which is why SetUp waits for it before it
        // builds the phone's command line.
        options.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
        options.dalSocketPath = (dir / "camera.socket").string();
        server =
            NetworkServerManager::make(MainLoop::shared(), notificationCenter, sorven::test::bodyBudget(), options);
        server->startListeningForWirelessConnections();
        ASSERT_TRUE(sorven::test::eventually([&] { return server->wirelessListener().port().has_value(); }));

        phoneSim = std::make_unique<sorven::test::ToolProcess>(
            (sorven::test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", "SIM-1", "--device-name", "Sim", "--connect",
                                     "127.0.0.1:" + std::to_string(*server->wirelessListener().port())},
            sorven::test::ToolProcess::Environment{{"XDG_CONFIG_HOME", (dir / "config").string()},
                                                   {"XDG_DATA_HOME", (dir / "data").string()}});
        // The predicate does the lookup as well as the check: it copies the matching camera into
        // `phone`, which the test body then uses.
        ASSERT_TRUE(sorven::test::eventually(
            [&] {
                // Cameras without a network device are passed over before the ID is read.
                for (const auto& [link, camera] : server->connectionGroup().connectedCameras())
                    if (camera.networkDevice() && camera.networkDevice()->deviceID() == "SIM-1") phone = camera;
                return phone.has_value();
            },
            std::chrono::seconds(20)))
            << "phone-sim did not register";
    }
    void TearDown() override {
        // The phone process ends before the server it is connected to.
        phoneSim.reset();
        server.reset();
    }

    // The next message of that kind phone-sim printed from line `from` on.
    std::optional<json> received(const std::string& kind, std::size_t from) {
        // Defaults and the contains check make an event without these keys a mismatch instead of
        // an exception.
        const auto event = phoneSim->waitFor(
            [&](const json& e) {
                return e.value("event", "") == "received" && e.contains("message") &&
                       e["message"].value("kind", "") == kind;
            },
            std::chrono::seconds(10), from);
        if (!event) return std::nullopt;
        return (*event)["message"];
    }

    // Declared first and so destroyed last, after the members whose files lie in it.
    sorven::test::TempDir dir;
    SorvenNotificationCenter notificationCenter;
    std::shared_ptr<NetworkServerManager> server;
    std::unique_ptr<sorven::test::ToolProcess> phoneSim;
    std::optional<Camera> phone;
};

TEST_F(MainPresenterPhoneLinkTest, ThePhoneReceivesTheBlurSwitchAndTheLensPick) {
    MainScreenHarness h;
    // Puts the real server behind the presenter's sending hook, set before build.
    h.sendToPhone = [this](SorvenMessage message, const NetworkDevice& device) {
        server->send(std::move(message), device);
    };
    auto scene = cameraScene("Phone scene", phone);
    h.timeline.set(h.projectOf({scene}));
    h.build();

    // Counted before the click, so a settings message printed earlier, such as while connecting,
    // cannot pass for the answer to it.
    auto from = phoneSim->lineCount();
    h.presenter->buttonCanvasBlurClicked();
    const auto blur = received("clientVideoPipelineSettings", from);
    ASSERT_TRUE(blur) << "no pipeline settings reached the phone";
    // The default is the opposite of the expected value, so a message without the key fails too.
    EXPECT_EQ(blur->value("enableCinematicBlur", true), false);

    from = phoneSim->lineCount();
    const auto ultraWide = std::make_shared<DeviceInformation::CaptureDevice>(Lens::ultraWide, false, false);
    h.presenter->selectCamera(phone, ultraWide);
    // Runs whatever the pick left queued on the harness's loop before the wait for the phone
    // starts.
    h.main.runPending();
    const auto information = received("deviceInformation", from);
    ASSERT_TRUE(information) << "no lens reached the phone";
    EXPECT_EQ(information->value("selectedCaptureDevice", ""), "Ultra Wide");

    // The server's own record of the phone now names the phone's ultra-wide lens.
    const auto selected = phone->networkDevice()->deviceInformation()->selectedCaptureDevice();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->type(), Lens::ultraWide);
}

}  // namespace
}  // namespace sorven::mainscreen::test
