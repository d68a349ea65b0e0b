// The virtual-camera feed: every program picture is encoded once, on
// "co.sorven.broadcast", whether or not a camera client is connected, and
// every encoded frame goes to the camera plug-ins as a raw HEVC message
// numbered from the process-wide counter, in the encoder's order.
//
// Neither road holds the router: an encode can take a while (a new picture
// size makes a new session), and the router must not end on the encoder's
// queues. The encoder is held weakly and goes with the router.
#include "kit/live/router/AVServerRouter.h"

namespace sorven {

void AVServerRouter::subscribeVirtualCameraFeed() {
    std::weak_ptr<EncoderProtocol> encoder = dalEncoder_;
    cancellables_.insert(currentRenderedSampleBuffer_.publisher()
                             .receiveOn(broadcastQueue_)
                             .sink([encoder](const std::optional<SampleBuffer>& picture) {
                                 if (!picture) return;
                                 const auto pixelBuffer = picture->imageBuffer();
                                 if (!pixelBuffer) return;
                                 if (auto alive = encoder.lock()) alive->encode(*pixelBuffer);
                             }));
    // One thread publishes the encoder's frames, so the numbers follow its order.
    cancellables_.insert(
        dalEncoder_->elementaryStream().sink([broadcast = environment_.broadcast](const ByteBuffer& frame) {
            RawHEVCData message(frame);
            if (broadcast) broadcast(message);
        }));
}

}  // namespace sorven
