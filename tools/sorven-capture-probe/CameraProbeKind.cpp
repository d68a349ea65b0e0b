/*
 * Lists cameras and microphones as JSON and opens a capture session for a camera chosen by its id.
 * Listing and opening both go through one shared engine, which supplies the device browser and the
 * fake cameras. Opening looks the id up among the video inputs, makes an input from the device,
 * attaches it to a new session and hands that session back with its vision manager.
 */
#include "ProbeSourceKinds.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/platform/MainLoop.h"
#include "kit/wiring/Engine.h"

namespace sorven::tools {

namespace {

const char* backendName(CaptureDevice::Backend backend) {
    switch (backend) {
        case CaptureDevice::Backend::v4l2: return "v4l2";
        case CaptureDevice::Backend::fake: return "fake";
        case CaptureDevice::Backend::pipewire: return "pipewire";
    }
    return "?";
}

// The application's engine with its device browser alone, which lists the
// system's devices; made on first use and kept until the probe ends.
Engine& engine() {
    // Not deleted, so references to the engine and its browser stay valid until the process ends.
    static Engine* const engine = new Engine(Engine::Options::only({Engine::Part::devices}));
    return *engine;
}

CaptureDeviceBrowser& devices() { return engine().devices(); }

nlohmann::json deviceJson(const CaptureDevice& device) {
    nlohmann::json json = {{"id", device.uniqueID},
                           {"name", device.localizedName},
                           {"kind", device.mediaType == CaptureMediaType::video ? "camera" : "microphone"},
                           {"backend", backendName(device.backend)}};
    if (!device.modelID.empty()) json["model"] = device.modelID;
    if (!device.nodePath.empty()) json["node"] = device.nodePath;
    return json;
}

}  // namespace

ProbeSourceKind cameraProbeKind() {
    ProbeSourceKind kind;
    kind.name = "camera";
    kind.accepts = [](const std::string&) { return true; };
    kind.list = [] {
        auto& browser = devices();
        std::vector<nlohmann::json> lines;
        // Microphones are listed only: open searches the video inputs, so a microphone's id ends
        // in "no camera".
        for (const auto& device : browser.audioInputs()) lines.push_back(deviceJson(device));
        // The current list arrives at once, on subscribing.
        auto cameras = excludingAllSorvenDALs(browser.videoInputsPublisher()).sink([&](const CaptureDeviceList& list) {
            for (const auto& device : list) lines.push_back(deviceJson(device));
        });
        return lines;
    };
    kind.open = [](const std::string& id, std::string& error) -> std::optional<ProbeSession> {
        for (const auto& device : devices().videoInputs()) {
            if (device.uniqueID != id) continue;
            auto input = CaptureDeviceInput::make(device, &error);
            if (!input) return std::nullopt;
            auto session = std::make_shared<VideoDeviceCaptureSession>(engine().fakeCameras(), MainLoop::shared());
            session->switchVideoInput(*input);
            // The switch returns no result here, so success is read back from the session: no
            // current input means the device was not attached.
            if (!session->videoDeviceInput()) {
                error = "camera " + id + " cannot be attached";
                return std::nullopt;
            }
            // The vision pointer is taken from the session, so it must not be used after the
            // shared pointer beside it has let the session go.
            return ProbeSession{session, &session->visionManager()};
        }
        error = "no camera " + id;
        return std::nullopt;
    };
    return kind;
}

}  // namespace sorven::tools
