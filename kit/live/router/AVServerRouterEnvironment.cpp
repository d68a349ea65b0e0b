// The process's components as the router's environment.
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/broadcast/ProgramPictureHandOff.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/router/TimelineManagerRouterTimeline.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

AVServerRouter::Environment AVServerRouter::Environment::standard() {
    Environment environment;
    environment.timeline = std::make_shared<TimelineManagerRouterTimeline>(TimelineManager::shared());

    auto& sessions = CaptureSessionsManager::shared();
    environment.localVideoOutputs = sessions.videoOutputsPublisher();
    environment.localFaceObservationOutputs = sessions.faceObservationOutputsPublisher();
    environment.localPersonMaskOutputs = sessions.personSegmentationMaskOutputsPublisher();
    environment.updateFaceRecognition = [&sessions](const std::set<std::string>& ids) {
        sessions.updateFaceRecognition(ids);
    };
    environment.updatePersonSegmentation = [&sessions](const std::set<std::string>& ids) {
        sessions.updatePersonSegmentation(ids);
    };

    auto& server = NetworkServerManager::shared();
    environment.receivedMessages = server.receivedMessagePublisher();
    environment.deviceConnected = server.deviceConnectedPublisher();
    environment.connectedPhones = AVServerRouter::connectedPhones(server.connectionGroup());
    environment.sendToPhone = [&server](SorvenMessage message, const NetworkDevice& device) {
        server.send(std::move(message), device);
    };
    environment.broadcast = [&server](const RawHEVCData& message) { server.broadcast(message); };
    environment.cameraClients = AVServerRouter::cameraClients(server.dalListener());
    environment.appendProgramPicture = [](const std::optional<SampleBuffer>& picture) {
        sorven::appendProgramPicture(picture);
    };

    environment.main = &MainLoop::shared();
    environment.clock = &HostClock::shared();
    environment.makePipeline = [] { return ServerVideoPipeline::make(true); };
    environment.makeVisionManager = [] { return std::make_shared<VisionManager>(); };
    return environment;
}

AnyPublisher<AVServerRouter::ConnectedPhones> AVServerRouter::connectedPhones(const ConnectionGroup& group) {
    return group.connectedCamerasPublisher().map([](const ConnectionGroup::Cameras& cameras) {
        ConnectedPhones phones;
        for (const auto& [link, camera] : cameras)
            if (camera.networkDevice()) phones.emplace(link, camera.networkDevice()->deviceID());
        return phones;
    });
}

AnyPublisher<AVServerRouter::CameraClients> AVServerRouter::cameraClients(const UnixSocketListener& listener) {
    return listener.connectionsPublisher().map([](const UnixSocketListener::Connections& connections) {
        CameraClients running;
        for (const auto& [id, client] : connections)
            if (client->isRunning()) running.insert(id);
        return running;
    });
}

}  // namespace sorven
