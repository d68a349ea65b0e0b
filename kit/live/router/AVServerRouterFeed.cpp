// The virtual-camera feed: every program picture is encoded once, on
// "co.sorven.broadcast", whether or not a camera client is connected, and
// every encoded frame goes to the camera plug-ins as a raw HEVC message
// numbered from the process-wide counter, in the encoder's order.
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/Check.h"

namespace sorven {

void AVServerRouter::encodeProgramPicture(const std::optional<SampleBuffer>& picture) {
    SORVEN_DCHECK_RUN_ON(broadcastQueue_);
    if (!picture) return;
    const auto pixelBuffer = picture->imageBuffer();
    if (!pixelBuffer) return;
    dalEncoder_->encode(*pixelBuffer);
}

void AVServerRouter::broadcastEncodedFrame(const ByteBuffer& frame) {
    // One thread publishes the encoder's frames, so the numbers follow its order.
    RawHEVCData message(frame);
    if (environment_.broadcast) environment_.broadcast(message);
}

}  // namespace sorven
