// The router's construction, the phone road (messages to decoders, decoded
// pictures to the scenes), the local road and the release of what a phone
// that went away left behind.
#include "kit/live/router/AVServerRouter.h"

#include <algorithm>
#include <utility>

#include "kit/core/FPS.h"
#include "kit/core/GlobalStats.h"
#include "kit/core/Log.h"
#include "kit/live/router/SceneRouting.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// A phone's device id as the log shows it: it comes from the peer, so it is
// cut short and kept to one line.
std::string printableDeviceID(const std::string& deviceID) {
    // The limit counts bytes: a 70-byte id is shown as 64 bytes and "...". Control characters,
    // line breaks among them, become '?'. The cast matters because bytes from 0x80 up may be
    // negative as char and would then count as below 0x20.
    constexpr std::size_t shown = 64;
    std::string out;
    for (char c : deviceID.substr(0, shown)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (deviceID.size() > shown) out += "...";
    return out;
}

}  // namespace

std::shared_ptr<AVServerRouter> AVServerRouter::make(Environment environment) {
    // Subscribing is a second step because the sinks hold a weak reference to the router, which
    // exists only once a shared_ptr owns it; the constructor would be too early.
    auto router = std::make_shared<AVServerRouter>(Passkey{}, std::move(environment));
    router->subscribe();
    return router;
}

AVServerRouter::AVServerRouter(Passkey, Environment environment)
    : environment_(std::move(environment)),
      main_(*environment_.main),
      dalEncoder_(std::make_shared<HEVCEncoder>(dalOutputSize, dalAverageBitRate, dalMaxKeyFrameInterval,
                                                dalExpectedFrameRate, vaapiEncoderFactory(),
                                                VideoEncoder::FirstSession::onDemand)) {
    // `appendProgramPicture` is not demanded here: it may be empty, and its sink tests it before
    // each call.
    SORVEN_CHECK(environment_.timeline && environment_.main && environment_.clock && environment_.makePipeline &&
                 environment_.makeVisionManager);
    if (environment_.openVirtualCameraEncoderAtStart) prepareVirtualCameraEncoder();
}

void AVServerRouter::prepareVirtualCameraEncoder(std::function<void()> prepared) {
    dalEncoder_->prepareSession(std::move(prepared));
}

AVServerRouter::~AVServerRouter() {
    safety_.cancel();
    cancellables_.cancelAll();
    sceneCancellables_.cancelAll();
    blackFrameCancellable_.cancel();
    // The timeout is not a subscription, so cancelling the cancellables does not reach it; it has
    // a flag of its own.
    if (blackFrameTimeout_) blackFrameTimeout_->flag->cancel();
}

void AVServerRouter::subscribe() {
    // The router owns these subscriptions, so a strong reference in a sink would keep it alive for
    // good. Each sink locks the weak one for the length of a call, and does nothing once the
    // router is gone.
    const auto self = weak();
    const auto& timeline = *environment_.timeline;
    // Evaluated for each picture, so a change to or from replaying takes effect with the next one,
    // without subscribing again.
    auto isLive = [timeline = environment_.timeline] { return timeline->state() != TimelineState::replaying; };

    // 1, 2: recorded frames for skimming, and for scrubbing and replaying.
    cancellables_.insert(timeline.skimmedOutputsPublisher().sink([self](const std::optional<SceneSample>& sample) {
        if (auto router = self.lock(); router && sample) router->recordedFrame(*sample, SceneRole::skimming);
    }));
    cancellables_.insert(timeline.scrubbedOutputsPublisher().sink([self](const std::optional<SceneSample>& sample) {
        if (auto router = self.lock(); router && sample) router->recordedFrame(*sample, SceneRole::scrubbing);
    }));
    // 3, 4: local pictures, published always, routed while live or recording.
    cancellables_.insert(
        environment_.localVideoOutputs.sink([self](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
            if (auto router = self.lock(); router && output)
                router->rawVideoOutputs_.send(RawVideoOutput{output->uniqueID, output->sampleBuffer});
        }));
    cancellables_.insert(
        environment_.localVideoOutputs
            .filter([isLive](const std::optional<CaptureSessionsManager::VideoOutput>&) { return isLive(); })
            .sink([self](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
                if (auto router = self.lock(); router && output) router->routeLocalPicture(*output);
            }));
    // 5, 6: the local sources' faces and masks.
    cancellables_.insert(environment_.localFaceObservationOutputs.sink(
        [self](const std::optional<CaptureSessionsManager::FaceObservationOutput>& output) {
            // Faces and masks arrive on separate streams; the nullopt marks the half that this one
            // does not carry.
            if (auto router = self.lock(); router && output)
                router->localVisionResult(output->uniqueID, output->faceObservations, std::nullopt);
        }));
    cancellables_.insert(environment_.localPersonMaskOutputs.sink(
        [self](const std::optional<CaptureSessionsManager::PersonSegmentationMaskOutput>& output) {
            if (auto router = self.lock(); router && output)
                router->localVisionResult(output->uniqueID, std::nullopt, output->personSegmentationMask);
        }));
    // 7: the current project, on the main executor.
    cancellables_.insert(timeline.currentTimelinePublisher().receiveOn(main_).sink(
        [self](const std::shared_ptr<RouterProject>& project) {
            if (auto router = self.lock()) router->timelineChanged(project);
        }));
    // 8: the RTMP hand-off.
    cancellables_.insert(
        currentRenderedSampleBuffer_.publisher()
            .filter([](const std::optional<SampleBuffer>& picture) { return picture.has_value(); })
            .sink([append = environment_.appendProgramPicture](const std::optional<SampleBuffer>& picture) {
                if (append) append(picture);
            }));
    // 9: phone messages.
    cancellables_.insert(
        environment_.receivedMessages.sink([self](const std::optional<IdentifiableNetworkMessage>& message) {
            if (auto router = self.lock(); router && message) router->receive(*message);
        }));
    // 10: phone registrations.
    cancellables_.insert(environment_.deviceConnected.sink([self](const std::optional<std::string>& deviceID) {
        if (auto router = self.lock(); router && deviceID) router->deviceConnected(*deviceID);
    }));
    // The phones that went away leave their decoders and vision managers.
    cancellables_.insert(environment_.connectedPhones.sink([self](const ConnectedPhones& phones) {
        if (auto router = self.lock()) router->connectedPhonesChanged(phones);
    }));
    // 11, 12: the virtual-camera feed.
    subscribeVirtualCameraFeed();
}

// Read from the current project on each call, so a picture goes to the scenes as they are now. It
// needs a current project: the pointer is not tested.
RouterSceneList AVServerRouter::scenes() const { return environment_.timeline->currentTimeline()->scenes(); }

// The phone road.

void AVServerRouter::receive(const IdentifiableNetworkMessage& message) {
    if (!message.message) return;
    const ByteBuffer* data = nullptr;
    if (const auto* raw = std::get_if<RawHEVCData>(&*message.message))
        data = &raw->data;
    else if (const auto* packed = std::get_if<HEVCData>(&*message.message))
        data = &packed->data;
    // Messages other than the two HEVC kinds are not video and end here.
    if (!data) return;
    // Counted before the link is looked up, so video from a link that is not registered counts as
    // well.
    GlobalStats::networkFPSCounter().increment();
    const auto decoder = this->decoder(message.connectionID, message.deviceID);
    if (!decoder) return;
    decoder->decode(*data);
    // There is no timer behind this warning: it is tested as video arrives, so a phone that sends
    // nothing does not cause it.
    if (undecodedTooLong(message.connectionID))
        Log::warning(
            "No picture of phone link " + std::to_string(message.connectionID) + " (device " +
            printableDeviceID(message.deviceID) + ") has decoded in " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(undecodedVideoWarningDelay).count()) +
            " s of its video: it sends no key frame that can be decoded");
}

// Returns the link's decoder, making it on first use. The lock is held to look the link up, let go
// while the decoder and its subscriptions are made, and taken again to store it. Both the link and
// the map have to be checked a second time, since either may have changed in between.
std::shared_ptr<HEVCDecoder> AVServerRouter::decoder(std::int64_t connectionID, const std::string& deviceID) {
    {
        MutexLock lock(mutex_);
        if (auto it = decoders_.find(connectionID); it != decoders_.end()) return it->second->decoder;
        // A link has to be announced through connectedPhones before its video is decoded; until
        // then its messages are dropped.
        if (!registeredLinks_.count(connectionID)) return nullptr;
    }
    auto entry = std::make_unique<DecoderEntry>();
    entry->decoder = std::make_shared<HEVCDecoder>(ffmpegDecompressionSessionFactory(), main_, phoneDecoderBacklog);
    entry->decoder->setMaxWaitingPictures(phoneMaximumWaitingPictures);
    entry->deviceID = deviceID;
    entry->firstVideo = environment_.clock->now();
    const auto self = weak();
    // The sink holds the `decoded` flag directly, so it can mark the first picture without the
    // mutex or a search for the entry.
    entry->subscriptions.insert(
        entry->decoder->pixelBuffer().sink([self, deviceID, decoded = entry->decoded](const PixelBuffer& picture) {
            decoded->store(true, std::memory_order_relaxed);
            GlobalStats::decoderFPSCounter().increment();
            if (auto router = self.lock()) router->handleDecodedPixelBuffer(picture, deviceID);
        }));
    // The new decoder's flag first: absent until it has made a session.
    entry->subscriptions.insert(
        entry->decoder->isUsingHardwareAcceleratedVideoDecoderPublisher().sink([self](const std::optional<bool>& hw) {
            if (auto router = self.lock()) router->isUsingHardwareAcceleratedVideoDecoder_.set(hw);
        }));

    // Goes outside the lock when it is not kept.
    std::unique_ptr<DecoderEntry> unused;
    // Taken after `unused` is declared. Locals are destroyed in reverse order, so the mutex is
    // released before a surplus decoder and its subscriptions go.
    MutexLock lock(mutex_);
    if (!registeredLinks_.count(connectionID)) {
        // The link went while the decoder was being made.
        unused = std::move(entry);
        return nullptr;
    }
    // Inserted empty first, so `entry` is still whole if another thread has won and can be handed
    // to `unused` instead.
    auto [it, inserted] = decoders_.try_emplace(connectionID, nullptr);
    if (inserted)
        it->second = std::move(entry);
    else
        unused = std::move(entry);  // another thread made one first
    return it->second->decoder;
}

// True at most once per decoder entry: when no picture has decoded and the delay has passed since
// the entry was made. A message exactly at `firstVideo` plus the delay already qualifies. One
// decoded picture is enough to keep it false.
bool AVServerRouter::undecodedTooLong(std::int64_t connectionID) {
    const auto now = environment_.clock->now();
    MutexLock lock(mutex_);
    auto it = decoders_.find(connectionID);
    if (it == decoders_.end()) return false;
    auto& entry = *it->second;
    if (entry.warned || entry.decoded->load(std::memory_order_relaxed) ||
        now - entry.firstVideo < undecodedVideoWarningDelay)
        return false;
    entry.warned = true;
    return true;
}

// Reads `registeredLinks_` without locking, so the caller must hold `mutex_`. The map goes from
// link to device, hence the search by value; one link of the device is enough.
bool AVServerRouter::isRegisteredPhone(const std::string& deviceID) const {
    return std::any_of(registeredLinks_.begin(), registeredLinks_.end(),
                       [&](const auto& link) { return link.second == deviceID; });
}

void AVServerRouter::handleDecodedPixelBuffer(const PixelBuffer& pixelBuffer, const std::string& deviceID) {
    // The picture is stamped with the router's clock on arrival from the decoder, not with a time
    // from the phone, so it does not depend on the phone's clock.
    const SampleTimingInfo timing{MediaTime::make(1, timeScale(FPS::standard)),
                                  MediaTime::fromInstant(environment_.clock->now()), MediaTime::invalidTime()};
    auto sample = SampleBuffer::wrap(pixelBuffer, timing);
    if (!sample) return;
    // The decoder delivers on the main executor, which is where phone
    // pictures are routed.
    NetworkVideoOutput output{deviceID, *sample};
    // Sent before the replaying test, so subscribers get phone pictures during a replay too; just
    // the analysis and the scenes go without. The move on the next line has to stay after this
    // send.
    networkVideoOutputs_.send(output);
    latestNetworkVideoOutput_.set(std::move(output));
    if (environment_.timeline->state() == TimelineState::replaying) return;
    // Without a vision manager the picture is still rendered, only not analysed.
    if (const auto manager = visionManager(deviceID)) manager->analyze(pixelBuffer);
    for (const auto& scene : scenesShowingPhone(scenes(), deviceID)) pipelines(scene).livePipeline->render(*sample);
}

// Takes the full set of links each time, so whatever is not in it has gone. Decoders belong to a
// link, vision managers to a device: if device A has links 3 and 4 and link 3 goes, decoder 3 is
// released but A's manager stays until link 4 goes too.
void AVServerRouter::connectedPhonesChanged(const ConnectedPhones& phones) {
    std::set<std::string> devices;
    for (const auto& [link, deviceID] : phones) devices.insert(deviceID);
    // These outlive the locked block below. Ending a subscription under the mutex could block if
    // its callback were waiting for the same mutex.
    std::vector<std::unique_ptr<DecoderEntry>> goneDecoders;
    std::vector<std::unique_ptr<PhoneVisionEntry>> goneManagers;
    {
        MutexLock lock(mutex_);
        // Replaced under the same lock as the removals, so a decoder() call still building for a
        // lost link fails its second check and cannot put the entry back.
        registeredLinks_ = phones;
        for (auto it = decoders_.begin(); it != decoders_.end();) {
            if (phones.count(it->first)) {
                ++it;
                continue;
            }
            goneDecoders.push_back(std::move(it->second));
            it = decoders_.erase(it);
        }
        for (auto it = networkDeviceVisionManagers_.begin(); it != networkDeviceVisionManagers_.end();) {
            if (devices.count(it->first)) {
                ++it;
                continue;
            }
            goneManagers.push_back(std::move(it->second));
            it = networkDeviceVisionManagers_.erase(it);
        }
    }
    // Their subscriptions end here, outside the lock.
}

// The local road.

void AVServerRouter::routeLocalPicture(const CaptureSessionsManager::VideoOutput& output) {
    // Runs on the thread that delivers the local outputs, with no hop to the main executor. The
    // sample keeps its own timing, and no analysis starts here: local faces and masks come through
    // their own subscriptions.
    for (const auto& scene : scenesShowingLocalSource(scenes(), output.uniqueID))
        pipelines(scene).livePipeline->render(output.sampleBuffer);
}

std::vector<std::int64_t> AVServerRouter::decoderConnectionIDs() const {
    // The ids are copied under the lock; a link may be gone by the time the caller uses its id.
    MutexLock lock(mutex_);
    std::vector<std::int64_t> ids;
    for (const auto& [id, entry] : decoders_) ids.push_back(id);
    return ids;
}

std::uint64_t AVServerRouter::droppedDecodedPictures() const {
    MutexLock lock(mutex_);
    std::uint64_t dropped = 0;
    // Sums the decoders present now, so the total can fall: links with 5 and 2 dropped pictures
    // give 7, and 2 once the first link has gone.
    for (const auto& [id, entry] : decoders_) dropped += entry->decoder->droppedPictures();
    return dropped;
}

}  // namespace sorven
