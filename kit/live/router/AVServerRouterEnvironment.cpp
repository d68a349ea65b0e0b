// The engine's parts as the router's environment.
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/broadcast/ProgramPictureHandOff.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

// Wires the router to the running engine: streams are taken from the sessions and the link server,
// and calls back into the engine become lambdas. Those lambdas hold the sessions by plain
// reference but the link server and the broadcaster weakly, so they keep none of them alive. The
// two mapping functions further down reduce the link server's connection tables to the plain ids
// the router works with, afresh for each table published.
AVServerRouter::Environment AVServerRouter::Environment::standard(std::shared_ptr<RouterTimeline> timeline,
                                                                  CaptureSessionsManager& sessions,
                                                                  const std::shared_ptr<NetworkServerManager>& links,
                                                                  const std::shared_ptr<Broadcaster>& broadcaster) {
    Environment environment;
    environment.timeline = std::move(timeline);

    environment.localVideoOutputs = sessions.videoOutputsPublisher();
    environment.localFaceObservationOutputs = sessions.faceObservationOutputsPublisher();
    environment.localPersonMaskOutputs = sessions.personSegmentationMaskOutputsPublisher();
    environment.updateFaceRecognition = [&sessions](const std::set<std::string>& ids) {
        sessions.updateFaceRecognition(ids);
    };
    environment.updatePersonSegmentation = [&sessions](const std::set<std::string>& ids) {
        sessions.updatePersonSegmentation(ids);
    };

    // Frames and messages may still be on their way from other threads
    // while the engine takes the router apart: they find the link server
    // and the broadcaster gone, never destroyed under them.
    environment.receivedMessages = links->receivedMessagePublisher();
    environment.deviceConnected = links->deviceConnectedPublisher();
    environment.connectedPhones = AVServerRouter::connectedPhones(links->connectionGroup());
    std::weak_ptr<NetworkServerManager> server = links;
    // The locked pointer lasts for the whole call, so the server cannot be destroyed halfway
    // through a send; once it is gone the message is dropped silently.
    environment.sendToPhone = [server](SorvenMessage message, const NetworkDevice& device) {
        if (auto alive = server.lock()) alive->send(std::move(message), device);
    };
    environment.broadcast = [server](const RawHEVCData& message) {
        if (auto alive = server.lock()) alive->broadcast(message);
    };
    environment.cameraClients = AVServerRouter::cameraClients(links->dalListener());
    // Without a broadcaster the function stays empty, and calling an empty std::function throws,
    // so a caller has to test it first.
    if (broadcaster)
        environment.appendProgramPicture =
            [weak = std::weak_ptr<Broadcaster>(broadcaster)](const std::optional<SampleBuffer>& picture) {
                // The qualified name is needed: inside this member function, the plain name would
                // find the environment's own field instead of the free function.
                if (auto alive = weak.lock()) sorven::appendProgramPicture(picture, *alive);
            };

    environment.main = &MainLoop::shared();
    environment.clock = &HostClock::shared();
    environment.makePipeline = [] {
        return ServerVideoPipeline::make(true, MainLoop::shared(), CompositorServices::standard());
    };
    environment.makeVisionManager = [] {
        return std::make_shared<VisionManager>(MainLoop::shared(), HostClock::shared());
    };
    return environment;
}

// Keyed by link, not by phone: if links 3 and 5 both carry device "A", the result is {3: A, 5: A},
// and "A" stays listed until both are gone. A link whose network device is not set is left out.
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
        // A client that is connected but not running is left out, so an empty set means that
        // nobody takes frames, not that nobody is connected.
        for (const auto& [id, client] : connections)
            if (client->isRunning()) running.insert(id);
        return running;
    });
}

}  // namespace sorven
