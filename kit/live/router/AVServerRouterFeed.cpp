// The virtual-camera feed: every program picture is encoded once, on
// "co.sorven.broadcast", and every encoded frame goes to the camera plug-ins
// as a raw HEVC message numbered from the process-wide counter, in the
// encoder's order.
//
// Who watches decides whether a picture is encoded at all. A hardware
// encoder costs next to nothing, so it runs whether or not a camera client
// is connected. The software encoder costs well over a core at 1080p30, so
// it only runs while at least one client takes frames; and as a client that
// joins has seen nothing before, the next picture is asked of the encoder as
// a key frame, which it can start decoding on. Messages are numbered as they
// are made, so the numbers of what is sent stay consecutive across the
// pauses.
//
// Neither road holds the router: an encode can take a while (a new picture
// size makes a new session), and the router must not end on the encoder's
// queues. The encoder is held weakly and goes with the router.
//
// The queue captured by address outlives every task posted to it: the
// router's destructor ends the subscriptions before its queues go.
#include <algorithm>
#include <atomic>

#include "kit/core/Log.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/Mutex.h"

namespace sorven {

// Shared by the clients' queues (who watches), the thread that assigns the
// program picture and the broadcast queue.
struct AVServerRouter::CameraFeed {
    Mutex mutex;
    CameraClients clients SORVEN_GUARDED_BY(mutex);  // under mutex
    // Set before `watched`, so a picture that sees a new client also sees
    // that it needs a key frame.
    std::atomic<bool> keyFrameDue{false};
    std::atomic<bool> watched{false};
    std::atomic<std::uint64_t> dropped{0};

    void clientsChanged(const CameraClients& now) {
        MutexLock lock(mutex);
        bool joined = false;
        for (const UuidBytes& client : now) joined = joined || !clients.count(client);
        if (joined) keyFrameDue.store(true);
        if (clients.empty() != now.empty())
            Log::debug(now.empty() ? "Virtual camera: no client takes frames any more"
                                   : "Virtual camera: a client takes frames");
        clients = now;
        watched.store(!now.empty());
    }
};

std::uint64_t AVServerRouter::virtualCameraDroppedPictures() const {
    return cameraFeed_ ? cameraFeed_->dropped.load() : 0;
}

void AVServerRouter::subscribeVirtualCameraFeed() {
    auto feed = std::make_shared<CameraFeed>();
    cameraFeed_ = feed;
    cancellables_.insert(
        environment_.cameraClients.sink([feed](const CameraClients& clients) { feed->clientsChanged(clients); }));

    std::weak_ptr<EncoderProtocol> encoder = dalEncoder_;
    auto waiting = std::make_shared<std::atomic<int>>(0);
    cancellables_.insert(currentRenderedSampleBuffer_.publisher().sink(
        [encoder, waiting, feed, queue = &broadcastQueue_](const std::optional<SampleBuffer>& picture) {
            if (!picture || !picture->imageBuffer()) return;
            const auto alive = encoder.lock();
            if (!alive) return;
            const bool software = !alive->isHardwareAccelerated();
            if (software && !feed->watched.load()) return;
            // Waiting counts both the pictures on their way to the encoder and
            // those it queued but has not compressed yet.
            const std::size_t queued = alive->framesWaiting();
            if (static_cast<std::size_t>(waiting->fetch_add(1)) + queued >=
                static_cast<std::size_t>(dalMaximumWaitingPictures)) {
                waiting->fetch_sub(1);
                feed->dropped.fetch_add(1);
                Log::warning("The virtual camera's encoder is behind: program pictures are dropped", true);
                return;
            }
            queue->post([encoder, waiting, feed, software, picture = *picture] {
                if (auto alive = encoder.lock()) {
                    if (software && feed->keyFrameDue.exchange(false)) alive->requestKeyFrame();
                    alive->encode(*picture.imageBuffer());
                }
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
