// The running stream: start and stop, the connection and its messages, the
// statistics, the timer and the stamping of every buffer handed to the client.
#include <time.h>

#include "kit/core/Log.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/media/PlaceholderPicture.h"
#include "kit/messages/SorvenMessage.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Once.h"
#include "plugins/camera/CameraValues.h"
#include "plugins/camera/Stream.h"

namespace sorven::camera {

using plugin::RefPtr;

namespace {

std::uint64_t hostTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void logOnce(const char* token, bool warning, const std::string& message) {
    once(SorvenOnceToken::sorven(token), [&] {
        if (warning)
            Log::warning(message);
        else
            Log::error(message);
    });
}

}  // namespace

bool Stream::isRunning() const {
    MutexLock lock(controlMutex_);
    return running_;
}

void Stream::start() {
    auto processName = environment_.processName ? environment_.processName() : std::string();
    std::shared_ptr<UnixSocketNetworkConnection> replaced, connection;
    std::shared_ptr<DispatchQueue> receiveQueue;
    {
        MutexLock lock(controlMutex_);
        cancellableIsConnected_.cancel();
        cancellableMessage_.cancel();
        processName_ = processName;
        if (!running_) {
            running_ = true;
            // First tick one frame after start, then every 33 ms (whole
            // milliseconds, as the client's pacing expects).
            auto& mainQueue = *environment_.mainQueue;
            timer_ = Timer::oneShot(mainQueue, timerInterval, safety_.bind([this, &mainQueue] {
                enqueueBuffer(false);
                MutexLock lock(controlMutex_);
                if (running_)
                    timer_ = Timer::repeating(mainQueue, timerInterval, safety_.bind([this] { enqueueBuffer(false); }));
            }));
        }
        // A second start replaces the connection: the one it replaces is
        // closed, so the application does not count a client twice.
        connection = UnixSocketNetworkConnection::make(environment_.socketPath, environment_.bodyBudget);
        replaced = std::exchange(connection_, connection);
        receiveQueue_ = std::make_shared<DispatchQueue>("co.sorven.dal.rawdecode");
        receiveQueue = receiveQueue_;
    }
    if (replaced) replaced->cancel();
    // Subscribed without the lock: a connection that is already up says so
    // during the subscription, and its handler takes the lock.
    auto isConnected =
        connection->isConnectedPublisher().sink(safety_.bind([this, weak = std::weak_ptr(connection)](bool connected) {
            if (auto strong = weak.lock()) connectionStateChanged(strong, connected);
        }));
    auto messages = connection->receivedMessagePublisher()
                        .receiveOn(*receiveQueue)
                        .sink(safety_.bind([this](const std::optional<SorvenMessage>& message) {
                            if (!message) return;
                            if (const auto* video = std::get_if<RawHEVCData>(&*message)) videoReceived(video->data);
                        }));
    {
        MutexLock lock(controlMutex_);
        // Kept only while this start is still the current one.
        if (running_ && connection_ == connection) {
            cancellableIsConnected_ = std::move(isConnected);
            cancellableMessage_ = std::move(messages);
        }
    }
    if (environment_.launchApplicationIfNeeded) environment_.launchApplicationIfNeeded(processName);
}

void Stream::connectionStateChanged(const std::shared_ptr<UnixSocketNetworkConnection>& connection, bool connected) {
    if (!connected) return;
    // Asked again here: a host serving one consumer after another learns who
    // consumes only once the consumer is linked, which may be after start.
    auto processName = environment_.processName ? environment_.processName() : std::string();
    {
        MutexLock lock(controlMutex_);
        if (connection_ != connection) return;
        if (processName.empty()) processName = processName_;
        processName_ = processName;
    }
    connection->send(DALMessage(processName, DALMessage::Command::start));
}

void Stream::stop() {
    std::shared_ptr<UnixSocketNetworkConnection> connection;
    std::string processName;
    {
        MutexLock lock(controlMutex_);
        cancellableIsConnected_.cancel();
        cancellableMessage_.cancel();
        running_ = false;
        timer_.cancel();
        connection = connection_;
        processName = processName_;
    }
    if (!connection) return;
    // The connection is closed once the stop message is out (or failed),
    // and forgotten unless a new start has replaced it meanwhile.
    connection->send(DALMessage(processName, DALMessage::Command::stop),
                     [this, connection, flag = safety_.flag()](const std::optional<NetworkError>&) {
                         connection->cancel();
                         flag->runIfAlive([&] {
                             MutexLock lock(controlMutex_);
                             if (connection_ == connection) connection_.reset();
                         });
                     });
}

void Stream::videoReceived(const ByteBuffer& data) {
    inputFPSCounter_.increment();
    decoder_->decode(data);
    sendStatsIfDue();
}

void Stream::sendStatsIfDue() {
    const auto now = environment_.mainQueue->clock().now();
    if (lastSentStatsDate_ && now - *lastSentStatsDate_ <= statsInterval) return;
    std::shared_ptr<UnixSocketNetworkConnection> connection;
    {
        MutexLock lock(controlMutex_);
        connection = connection_;
    }
    if (connection) connection->send(DALStatsMessage(inputFPSCounter_.fps(), outputFPSCounter_.fps()));
    lastSentStatsDate_ = now;
}

void Stream::pictureDecoded(const PixelBuffer& picture) {
    // The client takes the stream's format only: anything else would show
    // as garbage or black. What cannot be scaled gives the placeholder.
    lastPixelBuffer_ = scaler_.fit(picture);
    if (!lastPixelBuffer_)
        logOnce("PictureNotScaled", false,
                "Cannot scale a " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " " +
                    picture.pixelFormatName() + " picture to the camera's format; showing the placeholder");
    lastReceivedDataDate_ = environment_.mainQueue->clock().now();
    enqueueBuffer(true);
}

const PixelBuffer& Stream::placeholder() {
    if (!placeholder_) {
        auto made = environment_.makePlaceholder();
        auto fitted = scaler_.fitUnpooled(made);
        placeholder_ = fitted ? *fitted : makePlaceholderPicture(std::nullopt);
    }
    return *placeholder_;
}

void Stream::enqueueBuffer(bool forced) {
    auto* bufferQueue = queue();
    if (!bufferQueue) {
        logOnce("QueueNil", false, "Queue is nil");
        return;
    }
    if (asBufferQueue(bufferQueue)->Count(asBufferQueue(bufferQueue)) >= queueCapacity) {
        logOnce("QueueFull", true, "Queue is full");
        reset(bufferQueue);
    }

    const auto now = environment_.mainQueue->clock().now();
    const bool stale = !lastReceivedDataDate_ || now - *lastReceivedDataDate_ > maxIntervalUntilBeRightThere;
    if (!stale && !forced) return;
    const PixelBuffer& picture = stale || !lastPixelBuffer_ ? placeholder() : *lastPixelBuffer_;

    const auto sequence = sequenceNumber_.load();
    const SorvenCameraTime stamp{static_cast<std::int64_t>(sequence) * frameDuration, timescale};
    const SampleTiming timing{{frameDuration, timescale}, stamp, stamp};
    if (auto* streamClock = clock()) postTimingEvent(streamClock, stamp, hostTimeNow());

    auto format = makeFormatDescription(picture);
    auto sampleBuffer = makeSampleBuffer(picture, format, timing, sequence, 0);
    if (!sampleBuffer) {
        logOnce("CMIOSampleBufferCreateForImageBufferError", false, "CMIOSampleBufferCreateForImageBuffer Error: -1");
        return;
    }
    // The queue takes one reference; this one keeps the buffer alive for the
    // callback even when the client dequeues and releases it at once.
    if (!camera::enqueue(bufferQueue, SorvenRetain(sampleBuffer->get()))) {
        // Only a client racing the reset above can fill the queue again.
        SorvenRelease(sampleBuffer->get());
        return;
    }
    if (auto [proc, refCon] = callback(); proc) proc(cmioObjectID(), asSampleBuffer(sampleBuffer->get()), refCon);
    sequenceNumber_.fetch_add(1);
    outputFPSCounter_.increment();
}

}  // namespace sorven::camera
