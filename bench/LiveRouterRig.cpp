#include "LiveRouterRig.h"

#include <chrono>
#include <variant>
#include <vector>

#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/link/phone/NetworkClientManager.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/messages/DALMessage.h"
#include "kit/messages/DeviceInformation.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/wiring/Engine.h"

namespace sorven::bench {

namespace {

using namespace std::chrono_literals;

// The budget for unfinished bodies of the rig's own phone and camera client,
// never the process's (the engine hands its links that one). It lasts as
// long as the program: a link's last read may end after the rig.
UnfinishedBodyBudget clientBodyBudget{UnfinishedBodyBudget::defaultLimit};

// Who the phone says it is, as a phone does: its battery, its heat and its
// lenses.
std::shared_ptr<NetworkDevice> benchPhone() {
    using Lens = DeviceInformation::CaptureDevice;
    using Type = DeviceInformation::CaptureDeviceType;
    auto wide = std::make_shared<Lens>(Type::wide, false, true);
    auto information =
        DeviceInformation::make(std::uint32_t{80}, DeviceInformation::BatteryState::charging, std::string("nominal"),
                                wide, std::vector<DeviceInformation::CaptureDevicePtr>{wide});
    return NetworkDevice::make(LiveRouterRig::phoneID, "Phone", std::move(information));
}

}  // namespace

LiveRouterRig::LiveRouterRig(Options options) {
    // The parts the live path needs and those they cannot work without; no
    // recording, timeline or broadcaster.
    auto engineOptions =
        Engine::Options::only({Engine::Part::displays, Engine::Part::devices, Engine::Part::captureSessions,
                               Engine::Part::links, Engine::Part::videoRouter});
    engineOptions.links.wirelessLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
    const std::string socket = (options.socketFolder / "sorven" / "camera.socket").string();
    engineOptions.links.dalSocketPath = socket;
    engineOptions.scenes = std::move(options.scenes);
    engineOptions.composePlainScenesOnCpu = options.composePlainScenesOnCpu;
    engine_ = std::make_unique<Engine>(std::move(engineOptions));
    auto& links = engine_->links();

    links.startListeningForWirelessConnections();
    if (!wait([&] { return links.wirelessListener().port().has_value(); }, "the phone listener's port")) return;

    // The software encoder runs only while a client takes its frames.
    if (options.cameraClient) {
        links.startListeningForDALClients();
        camera_ = UnixSocketNetworkConnection::make(socket, clientBodyBudget);
        std::weak_ptr<UnixSocketNetworkConnection> weak = camera_;
        subscriptions_.insert(camera_->isConnectedPublisher().sink([weak](bool connected) {
            if (auto client = weak.lock(); client && connected)
                client->send(DALMessage("bench", DALMessage::Command::start));
        }));
        subscriptions_.insert(camera_->receivedMessagePublisher().sink(
            [frames = cameraFrames_](const std::optional<SorvenMessage>& message) {
                if (!message || !std::holds_alternative<RawHEVCData>(*message)) return;
                *frames += 1;
                MainLoop::shared().post([] {});
            }));
        const auto taking = [&links] {
            for (const auto& [id, client] : links.dalListener().connections())
                if (client->isRunning()) return true;
            return false;
        };
        if (!wait(taking, "the camera client's start")) return;
    }

    NetworkClientManager::Options phone;
    phone.usbPort = 0;
    phone.interfaceCheck = [](const NetworkInterface& interface) { return interface.isLoopback(); };
    phone_ = NetworkClientManager::make(clientBodyBudget, std::move(phone));
    phone_->registerDevice(benchPhone());
    phone_->connect(NetworkEndpoint::hostPort("127.0.0.1", *links.wirelessListener().port()));
    const auto announced = [this, &links] {
        for (const auto& [link, camera] : links.connectionGroup().connectedCameras())
            if (camera.networkDevice() && camera.networkDevice()->deviceID() == phoneID) return phone_->isConnected();
        return false;
    };
    if (!wait(announced, "the phone's announcement")) return;
    // What the announcement posted to the main loop runs before the first unit.
    MainLoop::shared().runUntil([] { return false; }, 10ms);
}

LiveRouterRig::~LiveRouterRig() {
    subscriptions_.cancelAll();
    camera_.reset();
    if (phone_) {
        if (const auto& listener = phone_->usbListener()) listener->cancel();
        phone_->disconnectAll();
        phone_.reset();
    }
    engine_.reset();
}

AVServerRouter& LiveRouterRig::router() { return engine_->videoRouter(); }

void LiveRouterRig::send(const ByteBuffer& unit) { phone_->send(RawHEVCData(unit)); }

bool LiveRouterRig::wait(const std::function<bool()>& done, const std::string& what) {
    if (MainLoop::shared().runUntil(done, 30s)) return true;
    error_ = what + " did not come";
    return false;
}

}  // namespace sorven::bench
