#include "kit/media/codecs/VideoEncoder.h"

#include <algorithm>
#include <limits>

#include "kit/core/Log.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

constexpr const char* mustOverride = "This method must be overriden by the subclass";

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Whether the data is already each of its units behind a four-byte start
// code, back to back, nothing before, between or after: the block as it is
// published. FFmpeg's encoders write it so; anything else (three-byte start
// codes, trailing zero bytes) is rewritten unit by unit.
bool isPublishedForm(std::span<const std::uint8_t> data, const std::vector<std::span<const std::uint8_t>>& units) {
    std::size_t offset = 0;
    for (const auto& unit : units) {
        if (data.size() - offset < annexBStartCode.size() ||
            !std::equal(annexBStartCode.begin(), annexBStartCode.end(), data.begin() + offset) ||
            unit.data() != data.data() + offset + annexBStartCode.size())
            return false;
        offset += annexBStartCode.size() + unit.size();
    }
    return offset == data.size();
}

}  // namespace

VideoEncoder::VideoEncoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                           std::int64_t expectedFrameRate, HardwareEncoderFactory hardware)
    : settings_{outputSize, averageBitRate, maxKeyFrameInterval, expectedFrameRate},
      hardware_(std::move(hardware)),
      compressionQueue_(DispatchQueue::uniqueLabel("co.sorven.VTEncoder")),
      postProcessingQueue_(DispatchQueue::uniqueLabel("co.sorven.VTEncoder.post")) {}

VideoEncoder::~VideoEncoder() { stopCompression(); }

void VideoEncoder::stopCompression() {
    if (compressionQueue_.isStopped()) return;
    // Nothing reaches the output handler from here on: the posted frames still
    // waiting are dropped with the session, not completed, as nobody is left
    // to publish them.
    safety_.cancel();
    compressionQueue_.sync([this] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        if (compressionSession_) compressionSession_->invalidate();
        compressionSession_.reset();
    });
    compressionQueue_.stop(ThreadQueue::Pending::drop);
}

VideoEncoder::Settings VideoEncoder::settings() const {
    MutexLock lock(settingsMutex_);
    return settings_;
}

Size<std::int64_t> VideoEncoder::outputSize() const { return settings().outputSize; }
std::int64_t VideoEncoder::averageBitRate() const { return settings().averageBitRate; }
std::int64_t VideoEncoder::maxKeyFrameInterval() const { return settings().maxKeyFrameInterval; }
std::int64_t VideoEncoder::expectedFrameRate() const { return settings().expectedFrameRate; }

void VideoEncoder::setOutputSize(Size<std::int64_t> size) {
    Settings written;
    {
        MutexLock lock(settingsMutex_);
        settings_.outputSize = size;
        written = settings_;
    }
    replaceSession(written);
}

void VideoEncoder::setMaxKeyFrameInterval(std::int64_t frames) {
    Settings written;
    {
        MutexLock lock(settingsMutex_);
        settings_.maxKeyFrameInterval = frames;
        written = settings_;
    }
    replaceSession(written);
}

void VideoEncoder::replaceSession(Settings settings) {
    // The session is made from the settings as they were written, not as
    // they are when the task runs: a later size must not reach the frames
    // queued between the two writes.
    compressionQueue_.post(safety_.wrap([this, settings] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        endSession();
        firstSessionDeferred_ = false;
        replacementSettings_ = settings;
        createCompressionSession();
        replacementSettings_.reset();
    }));
}

void VideoEncoder::setAverageBitRate(std::int64_t bitsPerSecond) {
    {
        MutexLock lock(settingsMutex_);
        settings_.averageBitRate = bitsPerSecond;
    }
    compressionQueue_.post([this, bitsPerSecond] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        if (compressionSession_) compressionSession_->setAverageBitRate(bitsPerSecond);
    });
}

void VideoEncoder::setExpectedFrameRate(std::int64_t framesPerSecond) {
    {
        MutexLock lock(settingsMutex_);
        settings_.expectedFrameRate = framesPerSecond;
    }
    compressionQueue_.post([this, framesPerSecond] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        if (compressionSession_ && fitsInt32(framesPerSecond))
            compressionSession_->setExpectedFrameRate(static_cast<std::int32_t>(framesPerSecond));
    });
}

void VideoEncoder::prepareSession(std::function<void()> prepared) {
    compressionQueue_.post(safety_.wrap([this, prepared = std::move(prepared)] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        openDeferredSession();
        if (prepared) prepared();
    }));
}

void VideoEncoder::openDeferredSession() {
    if (std::exchange(firstSessionDeferred_, false)) createCompressionSession();
}

bool VideoEncoder::hasCompressionSession() {
    return compressionQueue_.sync([this] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        return compressionSession_ != nullptr;
    });
}

std::uint64_t VideoEncoder::currentFrame() {
    return compressionQueue_.sync([this] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        return currentFrame_;
    });
}

void VideoEncoder::invalidate() {
    compressionQueue_.sync([this] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        endSession();
    });
}

void VideoEncoder::endSession() {
    currentFrame_ = 0;
    if (!compressionSession_) return;
    // The frames completed here still reach the output handler.
    compressionSession_->completeFrames();
    compressionSession_->invalidate();
    compressionSession_.reset();
}

void VideoEncoder::createCompressionSession() { checkFailed(mustOverride, SORVEN_HERE); }

void VideoEncoder::compressionOutputHandler(CodecStatusCode, std::uint32_t, std::optional<SampleBuffer>) {
    checkFailed(mustOverride, SORVEN_HERE);
}

void VideoEncoder::createSession(std::uint32_t codecType, ProfileLevel profileLevel) {
    const Settings current = settings();
    compressionQueue_.sync([&] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        const Settings s = replacementSettings_.value_or(current);
        // Settings beyond 32 bits cannot reach a session; such a size is
        // refused like any other the session cannot take.
        const bool fits = fitsInt32(s.outputSize.width) && fitsInt32(s.outputSize.height);
        auto created =
            fits ? CompressionSession::create(static_cast<std::int32_t>(s.outputSize.width),
                                              static_cast<std::int32_t>(s.outputSize.height), codecType, hardware_)
                 : Result<std::unique_ptr<CompressionSession>>(makeCodecError(CodecStatus::parameterError));
        CodecStatusCode status = created ? noErr : statusOf(created.error());
        if (created) {
            auto& session = **created;
            // Property statuses are not examined: a rate the session refuses
            // leaves its default in place.
            session.setRealTime(true);
            session.setAllowFrameReordering(false);
            session.setProfileLevel(profileLevel);
            session.setAverageBitRate(s.averageBitRate);
            if (fitsInt32(s.maxKeyFrameInterval))
                session.setMaxKeyFrameInterval(static_cast<std::int32_t>(s.maxKeyFrameInterval));
            if (fitsInt32(s.expectedFrameRate))
                session.setExpectedFrameRate(static_cast<std::int32_t>(s.expectedFrameRate));
            // The encoder opens here; a codec that cannot open is a session
            // that could not be made.
            status = session.prepareToEncodeFrames();
        }
        if (status != noErr) {
            Log::error(withStatus("VTCompressionSessionCreate failed with status: ", status), true);
            return;
        }
        hardwareAccelerated_.store((*created)->isHardware());
        compressionSession_ = std::move(*created);
    });
}

void VideoEncoder::encode(const PixelBuffer& pixelBuffer) {
    const Size<std::int64_t> size{pixelBuffer.width(), pixelBuffer.height()};
    std::optional<Settings> resized;
    {
        MutexLock lock(settingsMutex_);
        if (size != settings_.outputSize) {
            settings_.outputSize = size;
            resized = settings_;
        }
    }
    // Queued ahead of the picture, so the picture goes to the new session.
    if (resized) replaceSession(*resized);
    const std::int64_t rate = expectedFrameRate();
    // A key frame asked for goes with the next picture handed in, not with
    // one already queued.
    const bool keyFrame = keyFrameRequested_.exchange(false);
    // Posted, not waited for: the caller (the program feed) goes on with the
    // next picture while this one is compressed. The queue keeps the order,
    // so the frame counter and a later session change see frames in sequence.
    framesWaiting_.fetch_add(1);
    compressionQueue_.post(safety_.wrap([this, pixelBuffer, rate, keyFrame] {
        SORVEN_DCHECK_RUN_ON(compressionQueue_);
        struct Taken {
            std::atomic<std::size_t>& waiting;
            ~Taken() { waiting.fetch_sub(1); }
        } taken{framesWaiting_};
        if (!compressionSession_) openDeferredSession();
        if (!compressionSession_) return;
        const auto counter = static_cast<std::int64_t>(currentFrame_);
        const MediaTime presentationTime =
            MediaTime::make(counter, fitsInt32(rate) ? static_cast<std::int32_t>(rate) : 0);
        const auto status = compressionSession_->encodeFrame(
            pixelBuffer, presentationTime,
            [this](CodecStatusCode s, std::uint32_t flags, std::optional<SampleBuffer> sample) {
                compressionOutputHandler(s, flags, std::move(sample));
            },
            keyFrame);
        hardwareAccelerated_.store(compressionSession_->isHardware());
        if (status != noErr) Log::debug(withStatus("VTCompressionSessionEncodeFrame failed with status: ", status));
        currentFrame_ += 1;
    }));
}

void VideoEncoder::schedule(CodecStatusCode status, std::uint32_t, std::optional<SampleBuffer> sampleBuffer,
                            ParameterSetMessages parameterSets) {
    postProcessingQueue_.post(safety_.wrap([this, status, sample = std::move(sampleBuffer), parameterSets]() mutable {
        convert(status, std::move(sample), parameterSets);
    }));
}

void VideoEncoder::convert(CodecStatusCode status, std::optional<SampleBuffer> sampleBuffer,
                           ParameterSetMessages parameterSets) {
    SORVEN_DCHECK_RUN_ON(postProcessingQueue_);
    if (status != noErr || !sampleBuffer) {
        Log::error(withStatus("Compression session output failed with status ", status), true);
        return;
    }
    const SampleBuffer& sample = *sampleBuffer;
    const bool keyFrame = !sample.attachments().notSync;
    std::vector<ByteBuffer> sets;
    if (keyFrame) {
        const auto& format = sample.formatDescription();
        if (!format) {
            Log::error("CMSampleBufferGetFormatDescription returned nil", true);
            return;
        }
        for (std::size_t i = 0; i < parameterSets.messages.size(); ++i) {
            auto set = format->parameterSet(i);
            // A set that is missing is a status of its own; one that is
            // there but empty reports success, as nothing failed.
            if (!set || set->empty()) {
                Log::error(withStatus(parameterSets.messages[i], set ? noErr : CodecStatus::parameterError), true);
                return;
            }
            sets.push_back(std::move(*set));
        }
    }
    if (!sample.dataBuffer()) {
        Log::error("CMSampleBufferGetDataBuffer returned nil", true);
        return;
    }
    // The session hands over FFmpeg's packet as one block, so this shares it.
    const ByteBuffer data = sample.dataBuffer()->contiguousData();
    const auto units = annexBNalUnits(data.span());
    if (units.empty()) {
        Log::error("Encoded frame dropped: its data holds no NAL unit", true);
        return;
    }
    const bool published = isPublishedForm(data.span(), units);
    // A frame that is not a key frame, in the form it is published in, goes
    // out as the encoder's own bytes.
    if (sets.empty() && published) {
        elementaryStreamSubject_.send(data);
        return;
    }
    std::size_t total = published ? data.size() : 0;
    for (const auto& set : sets) total += annexBStartCode.size() + set.size();
    if (!published)
        for (const auto& unit : units) total += annexBStartCode.size() + unit.size();
    std::vector<std::uint8_t> block;
    block.reserve(total);
    for (const auto& set : sets) appendAnnexB(block, set.span());
    if (published)
        block.insert(block.end(), data.begin(), data.end());
    else
        for (const auto& unit : units) appendAnnexB(block, unit);
    elementaryStreamSubject_.send(ByteBuffer(std::move(block)));
}

}  // namespace sorven
