/*
 * Keeps a list of submitted pictures beside the encoder and matches each packet that comes out to
 * its entry by number, so timestamps and handlers never pass through the encoder. A frame goes
 * through encodeFrame, which opens the encoder if needed, then drain, which pulls packets and
 * gives them to deliver. When a hardware encoder reports an error, fallBack swaps in the software
 * one and replays the list. Settings are read when open runs, so a later change needs a close and
 * a new open.
 */
#include "kit/media/codecs/CompressionSession.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "kit/core/Log.h"
#include "kit/media/codecs/NalUnits.h"

namespace sorven {

namespace {
// Information flag of a frame the encoder dropped.
constexpr std::uint32_t frameDroppedFlag = 1u << 1;

// Which encoder runs is worth one line per process, not one per session.
void logEncoderChoice(const std::string& text) {
    // The exchange returns the old value, so one caller sees false even when several sessions open
    // at once; the first text wins for the whole process.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) Log::debug(text);
}
}  // namespace

Result<std::unique_ptr<CompressionSession>> CompressionSession::create(std::int32_t width, std::int32_t height,
                                                                       std::uint32_t codecType,
                                                                       HardwareEncoderFactory hardware) {
    if (codecType != VideoCodecType::hevc && codecType != VideoCodecType::h264)
        return makeCodecError(CodecStatus::codecNotFound);
    // Both encoders need even sides for 4:2:0 pictures.
    if (width < 16 || height < 16 || width > PixelBuffer::maxDimension || height > PixelBuffer::maxDimension ||
        width % 2 || height % 2)
        return makeCodecError(CodecStatus::parameterError);
    return std::unique_ptr<CompressionSession>(new CompressionSession(width, height, codecType, std::move(hardware)));
}

CompressionSession::CompressionSession(std::int32_t width, std::int32_t height, std::uint32_t codecType,
                                       HardwareEncoderFactory hardware)
    : width_(width), height_(height), codecType_(codecType), hardware_(std::move(hardware)) {
    settings_.profileLevel =
        codecType == VideoCodecType::hevc ? ProfileLevel::hevcMainAutoLevel : ProfileLevel::h264MainAutoLevel;
}

// Handlers of frames still pending are not called here; run completeFrames first if their output
// is wanted.
CompressionSession::~CompressionSession() { close(); }

CodecStatusCode CompressionSession::setRealTime(bool realTime) {
    // Fixed while an encoder is open; once completeFrames has closed it, the value can be set
    // again.
    if (encoder_) return CodecStatus::parameterError;
    settings_.realTime = realTime;
    return noErr;
}

CodecStatusCode CompressionSession::setAllowFrameReordering(bool allow) {
    if (encoder_) return CodecStatus::parameterError;
    settings_.allowFrameReordering = allow;
    return noErr;
}

CodecStatusCode CompressionSession::setProfileLevel(ProfileLevel profileLevel) {
    // True when both sides are HEVC or neither is; create() admits only two codecs, so neither
    // means H.264 on both.
    const bool matches = (profileLevel == ProfileLevel::hevcMainAutoLevel) == (codecType_ == VideoCodecType::hevc);
    if (encoder_ || !matches) return CodecStatus::parameterError;
    settings_.profileLevel = profileLevel;
    return noErr;
}

CodecStatusCode CompressionSession::setAverageBitRate(std::int64_t bitsPerSecond) {
    if (bitsPerSecond < 0) return CodecStatus::parameterError;
    // An unchanged value returns early, since a reopen would cost a flush and a key frame for
    // nothing.
    if (settings_.averageBitRate == bitsPerSecond) return noErr;
    settings_.averageBitRate = bitsPerSecond;
    // With no encoder open there is nothing to replace: the next open() reads the new value
    // anyway.
    reopenBeforeNextFrame_ = encoder_ != nullptr;
    return noErr;
}

CodecStatusCode CompressionSession::setMaxKeyFrameInterval(std::int32_t frames) {
    if (encoder_ || frames < 0) return CodecStatus::parameterError;
    settings_.maxKeyFrameInterval = frames;
    return noErr;
}

CodecStatusCode CompressionSession::setExpectedFrameRate(std::int32_t framesPerSecond) {
    if (framesPerSecond <= 0 || framesPerSecond > 1000) return CodecStatus::parameterError;
    if (settings_.expectedFrameRate == framesPerSecond) return noErr;
    settings_.expectedFrameRate = framesPerSecond;
    reopenBeforeNextFrame_ = encoder_ != nullptr;
    return noErr;
}

CodecStatusCode CompressionSession::prepareToEncodeFrames() {
    if (invalidated_) return CodecStatus::invalidSession;
    return encoder_ ? noErr : open();
}

EncoderConfiguration CompressionSession::configuration() const {
    const Settings& s = settings_;
    return {width_,
            height_,
            codecType_,
            s.realTime,
            s.allowFrameReordering,
            s.averageBitRate,
            s.maxKeyFrameInterval,
            s.expectedFrameRate};
}

CodecStatusCode CompressionSession::open() {
    const EncoderConfiguration config = configuration();
    // Held locally until everything below has succeeded, so a failed open leaves encoder_ null and
    // the next frame tries again.
    std::unique_ptr<FrameEncoder> encoder;
    // A failure while encoding sets hardwareFailed_ and rules hardware out for the session; a
    // failure to open, handled below, does not, so the next open asks the factory again.
    if (hardware_ && !hardwareFailed_) {
        if (auto made = hardware_(config)) {
            encoder = std::move(*made);
            logEncoderChoice("Video encoder: " + encoder->description());
        } else if (statusOf(made.error()) == CodecStatus::codecNotFound) {
            logEncoderChoice("Video encoder: no hardware encoder here; the software encoder runs");
        } else {
            Log::warning(withStatus("Video encoder: the hardware encoder could not open; the software encoder runs. "
                                    "Status: ",
                                    statusOf(made.error())),
                         true);
        }
    }
    if (!encoder) {
        auto made = openSoftwareEncoder(config);
        if (!made) return statusOf(made.error());
        encoder = std::move(*made);
    }

    const bool hevc = codecType_ == VideoCodecType::hevc;
    std::vector<ByteBuffer> sets;
    const auto units = annexBNalUnits(encoder->parameterSets());
    // The outer loop fixes the order of the sets, whatever order the encoder wrote them in, and
    // takes the first of each type. A missing type is passed over here, leaving makeVideo to judge
    // the shorter list.
    for (int type : hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8}) {
        for (const auto& unit : units) {
            // HEVC keeps the type in bits 1 to 6 of the first byte, H.264 in the low five: 0x40
            // gives 32, 0x67 gives 7.
            const int unitType = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
            if (unitType == type) {
                sets.push_back(ByteBuffer::copy(unit));
                break;
            }
        }
    }
    auto description = FormatDescription::makeVideo(codecType_, {width_, height_}, std::move(sets),
                                                    static_cast<int>(lengthPrefixSize));
    if (!description) return statusOf(description.error());
    formatDescription_ = std::move(*description);
    openedHardware_ = encoder->isHardware();
    encoder_ = std::move(encoder);
    reopenBeforeNextFrame_ = false;
    return noErr;
}

void CompressionSession::close() { encoder_.reset(); }

CodecStatusCode CompressionSession::encodeFrame(const PixelBuffer& pixelBuffer, MediaTime presentationTime,
                                                OutputHandler handler, bool keyFrame) {
    if (invalidated_) return CodecStatus::invalidSession;
    if (pixelBuffer.width() != width_ || pixelBuffer.height() != height_) return CodecStatus::parameterError;
    // Frames inside the old encoder come out under the old settings before it closes; the new
    // stream then begins with this picture.
    if (encoder_ && reopenBeforeNextFrame_) {
        drain(true);
        close();
    }
    if (!encoder_)
        if (const auto status = open(); status != noErr) return status;

    // The entry goes in before the send, so that fallBack finds this picture in the list too and
    // replays it.
    pending_.push_back({nextNumber_, presentationTime, std::move(handler), keyFrame, pixelBuffer});
    if (const auto status = encoder_->send(pixelBuffer, nextNumber_++, keyFrame); status != noErr) {
        if (encoder_->isHardware()) return fallBack(status, false);
        // The caller learns of this refusal from the return value alone; the handler is discarded
        // uncalled. The number stays used, as numbers need only be distinct.
        pending_.pop_back();
        return status;
    }
    return drain(false);
}

CodecStatusCode CompressionSession::completeFrames() {
    if (invalidated_) return CodecStatus::invalidSession;
    if (!encoder_) return noErr;
    const auto status = drain(true);
    close();
    return status;
}

void CompressionSession::invalidate() {
    close();
    pending_.clear();
    invalidated_ = true;
}

CodecStatusCode CompressionSession::drain(bool flush) {
    if (flush)
        if (const auto status = encoder_->sendEnd(); status != noErr && encoder_->isHardware())
            return fallBack(status, flush);
    CodecStatusCode status = noErr;
    for (;;) {
        // The result has two layers: an error means the encoder failed, an empty optional that it
        // has nothing more to give for now, which is the normal way out.
        auto received = encoder_->receive();
        if (!received) {
            if (encoder_->isHardware()) return fallBack(statusOf(received.error()), flush);
            status = statusOf(received.error());
            break;
        }
        if (!*received) break;
        deliver(std::move(**received));
    }
    if (flush) {
        // What never came out was dropped by the encoder.
        auto dropped = std::move(pending_);
        pending_.clear();
        // The status stays noErr, so a handler tells a dropped frame by the flag and the missing
        // sample.
        for (auto& entry : dropped) entry.handler(noErr, frameDroppedFlag, std::nullopt);
    }
    return status;
}

CodecStatusCode CompressionSession::fallBack(CodecStatusCode status, bool flush) {
    Log::warning(withStatus(("Video encoder: " + encoder_->description() +
                             " failed; the software encoder takes over its pictures. Status: ")
                                .c_str(),
                            status),
                 true);
    // Must be set before open(), which would otherwise ask the factory for hardware again.
    hardwareFailed_ = true;
    close();
    // Taken out of pending_ because each drain below matches packets against that list, which must
    // hold just what the new encoder has been given.
    auto retry = std::move(pending_);
    pending_.clear();
    if (const auto opened = open(); opened != noErr) {
        // Nothing can encode the pictures any more: they are reported dropped.
        for (auto& entry : retry) entry.handler(opened, frameDroppedFlag, std::nullopt);
        return opened;
    }
    // The pictures go in again, in order and under their numbers, so each
    // still reaches its own handler; the first opens the new stream with a
    // key frame. Each is drained before the next goes in, as on the way in.
    CodecStatusCode result = noErr;
    for (auto& entry : retry) {
        pending_.push_back(std::move(entry));
        const Pending& again = pending_.back();
        if (const auto sent = encoder_->send(again.picture, again.number, again.keyFrame); sent != noErr) {
            Pending refused = std::move(pending_.back());
            pending_.pop_back();
            refused.handler(sent, frameDroppedFlag, std::nullopt);
            result = sent;
            continue;
        }
        if (const auto drained = drain(false); drained != noErr) result = drained;
    }
    // The flush waits until every picture has gone in, since it ends the stream and reports
    // whatever is left as dropped.
    if (flush)
        if (const auto drained = drain(true); drained != noErr) result = drained;
    return result;
}

void CompressionSession::deliver(EncodedPacket packet) {
    // With reordering allowed, packets can leave in another order than the pictures went in, so
    // the front entry need not be the right one.
    const auto match = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Pending& entry) { return entry.number == packet.number; });
    if (match == pending_.end()) return;
    // Moved out before the erase, which destroys the element and invalidates the iterator.
    Pending entry = std::move(*match);
    pending_.erase(match);

    // Read now, because the data is moved away before the size is needed.
    const std::size_t size = packet.data.size();
    SampleTimingInfo timing;
    timing.presentationTimeStamp = entry.presentationTime;
    auto sample = SampleBuffer::make(BlockBuffer(std::move(packet.data)), formatDescription_, 1, {timing}, {size});
    if (!sample) {
        // The dropped flag stays clear here: the encoder did produce the frame, but no sample
        // could be made from it.
        entry.handler(statusOf(sample.error()), 0, std::nullopt);
        return;
    }
    sample->attachments().notSync = !packet.keyFrame;
    entry.handler(noErr, 0, std::move(*sample));
}

}  // namespace sorven
