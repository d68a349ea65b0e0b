// The virtual-camera feed: every program picture is encoded once, on
// "co.sorven.broadcast", whether or not a camera client is connected, and
// every encoded frame goes to the camera plug-ins as a raw HEVC message
// numbered from the process-wide counter, in the encoder's order.
//
// Neither road holds the router: an encode can take a while (a new picture
// size makes a new session), and the router must not end on the encoder's
// queues. The encoder is held weakly and goes with the router.
//
// The queue captured by address outlives every task posted to it: the
// router's destructor ends the subscriptions before its queues go.
#include "kit/live/router/AVServerRouter.h"

#include <atomic>

#include "kit/core/Log.h"

namespace sorven {

void AVServerRouter::subscribeVirtualCameraFeed() {
    std::weak_ptr<EncoderProtocol> encoder = dalEncoder_;
    auto waiting = std::make_shared<std::atomic<int>>(0);
    cancellables_.insert(currentRenderedSampleBuffer_.publisher().sink(
        [encoder, waiting, queue = &broadcastQueue_](const std::optional<SampleBuffer>& picture) {
            if (!picture || !picture->imageBuffer()) return;
            // Waiting counts both the pictures on their way to the encoder and
            // those it queued but has not compressed yet.
            const auto alive = encoder.lock();
            const std::size_t queued = alive ? alive->framesWaiting() : 0;
            if (static_cast<std::size_t>(waiting->fetch_add(1)) + queued >=
                static_cast<std::size_t>(dalMaximumWaitingPictures)) {
                waiting->fetch_sub(1);
                Log::warning("The virtual camera's encoder is behind: program pictures are dropped", true);
                return;
            }
            queue->post([encoder, waiting, picture = *picture] {
                if (auto alive = encoder.lock()) alive->encode(*picture.imageBuffer());
                waiting->fetch_sub(1);
            });
        }));
    // One thread publishes the encoder's frames, so the numbers follow its order.
    cancellables_.insert(
        dalEncoder_->elementaryStream().sink([broadcast = environment_.broadcast](const ByteBuffer& frame) {
            RawHEVCData message(frame);
            if (broadcast) broadcast(message);
        }));
}

}  // namespace sorven
