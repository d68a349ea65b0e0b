/*
 * Carries frames from a camera's stream thread to the session's queue, converting them on the way.
 * `open` builds the shared state and then the stream, whose handlers call `frameArrived` and
 * `ended` on the stream thread. Each of these posts a task that calls the owner's handler on the
 * queue. Two atomic flags link the sides: one admits a single waiting picture, the other silences
 * everything once the owner is gone.
 */
#include "kit/live/capture/CameraPictureSource.h"

#include "kit/core/Log.h"
#include "kit/live/capture/CameraFrameConverter.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {

// What the stream thread and the queued tasks share; it outlives both.
struct CameraPictureSource::Shared {
    Executor& queue;
    PictureHandler onPicture;
    EndHandler onEnd;
    // Set on the stream thread when a frame is taken on, cleared by the queued task or when
    // conversion fails.
    std::atomic<bool> pictureInFlight{false};
    std::atomic<bool> closed{false};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> dropped{0};
    // Used on the stream thread only.
    CameraFrameConverter converter;
    std::shared_ptr<PixelBufferPool> pool;

    Shared(Executor& q, PictureHandler picture, EndHandler end)
        : queue(q), onPicture(std::move(picture)), onEnd(std::move(end)) {}

    void frameArrived(const CameraFrame& frame) {
        // `exchange` tests and claims the slot in one step. After closing, the slot is left alone.
        if (closed.load() || pictureInFlight.exchange(true)) {
            dropped.fetch_add(1);
            return;
        }
        auto picture = convert(frame);
        if (!picture) {
            // Without giving the slot back here, one failed frame would make every later one be
            // dropped.
            pictureInFlight = false;
            dropped.fetch_add(1);
            return;
        }
        // The task owns a strong reference, so the state survives until it has run even if the
        // source is destroyed first.
        queue.post([self = selfReference.lock(), picture = std::move(*picture), captured = frame.captured]() mutable {
            if (!self) return;
            // Cleared before the handler runs, so the next frame can be converted and queued
            // meanwhile.
            self->pictureInFlight = false;
            if (self->closed.load()) return;
            self->delivered.fetch_add(1);
            self->onPicture(std::move(picture), captured);
        });
    }

    std::optional<PixelBuffer> convert(const CameraFrame& frame) {
        // A change of frame size switches to the pool of the new size.
        if (!pool || pool->size() != Size<std::int64_t>{frame.width, frame.height})
            pool = PixelBufferPool::shared({frame.width, frame.height}, pixelFormatCode(PixelFormat::nv12FullRange));
        if (!pool) return std::nullopt;
        auto picture = pool->createPixelBuffer();
        if (!picture) return std::nullopt;
        std::string error;
        if (!converter.convert(frame, *picture, &error)) {
            Log::error("Camera frame dropped: " + error, true);
            return std::nullopt;
        }
        return picture;
    }

    void ended(const std::string& reason) {
        queue.post([self = selfReference.lock(), reason] {
            if (self && !self->closed.load()) self->onEnd(reason);
        });
    }

    // Weak, because a strong reference to itself would keep the state alive for ever.
    std::weak_ptr<Shared> selfReference;
};

std::unique_ptr<CameraPictureSource> CameraPictureSource::open(const CaptureDevice& device,
                                                               const FakeCameras& fakeCameras, Executor& queue,
                                                               PictureHandler onPicture, EndHandler onEnd,
                                                               std::string* error) {
    auto shared = std::make_shared<Shared>(queue, std::move(onPicture), std::move(onEnd));
    // Must be set before the stream opens, since its thread may deliver a frame before `open`
    // returns.
    shared->selfReference = shared;
    std::unique_ptr<CameraPictureSource> source(new CameraPictureSource(shared));
    // The handlers can hold a plain pointer because the destructor stops the stream before
    // releasing `shared_`.
    Shared* raw = shared.get();
    source->stream_ = CameraStream::open(
        device, fakeCameras, [raw](const CameraFrame& frame) { raw->frameArrived(frame); },
        [raw](const std::string& reason) { raw->ended(reason); }, error);
    if (!source->stream_) return nullptr;
    return source;
}

CameraPictureSource::~CameraPictureSource() {
    // Set before the wait, so frames arriving during it are dropped unconverted and tasks still
    // queued do nothing.
    shared_->closed = true;
    stream_.reset();  // joins the stream thread: nothing calls into `shared_` after this
}

std::uint64_t CameraPictureSource::delivered() const { return shared_->delivered.load(); }
std::uint64_t CameraPictureSource::dropped() const { return shared_->dropped.load(); }

}  // namespace sorven
