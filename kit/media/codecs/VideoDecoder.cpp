/*
 * Takes coded blocks from a sender, decodes them on a private queue and publishes the pictures on
 * the output queue. decode counts and posts a block, handle sorts its units by role, decodeUnit
 * wraps a picture for the session, and handOver and sendWaiting carry the result across. Both ends
 * are bounded or can be: surplus blocks are refused on the way in, and the oldest pictures go on
 * the way out once a limit is set. Format, session and parameter sets belong to the decoding
 * queue, while the waiting pictures are guarded by their mutex.
 */
#include "kit/media/codecs/VideoDecoder.h"

#include <algorithm>
#include <utility>

#include "kit/core/Log.h"
#include "kit/core/helpers/ByteSplit.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/codecs/ParameterSets.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

const char* queueLabel(std::uint32_t codecType) {
    return codecType == VideoCodecType::h264 ? "co.sorven.H264Decoder" : "co.sorven.HEVCDecoder";
}

// Put in front of a unit that came without one; the bytes are static.
const ByteBuffer& startCodePiece() {
    static const ByteBuffer piece = ByteBuffer::wrap(annexBStartCode.data(), annexBStartCode.size(), nullptr);
    return piece;
}

}  // namespace

VideoDecoder::VideoDecoder(std::uint32_t codecType, DecompressionSessionFactory sessionFactory, Executor& outputQueue,
                           Backlog backlog)
    : codecType_(codecType),
      sessionFactory_(std::move(sessionFactory)),
      backlog_(backlog),
      outputQueue_(outputQueue),
      decompressionQueue_(DispatchQueue::uniqueLabel(queueLabel(codecType))) {}

VideoDecoder::~VideoDecoder() {
    // Blocks still queued and pictures on their way find no decoder.
    safety_.cancel();
    decompressionQueue_.stop(ThreadQueue::Pending::drop);
}

void VideoDecoder::decode(const ByteBuffer& data) {
    // A block alone is always taken, whatever its size.
    const std::size_t blocks = waitingBlocks_.load();
    if (blocks >= backlog_.maximumBlocks ||
        (blocks > 0 && waitingBytes_.load() + data.size() > backlog_.maximumBytes)) {
        // The exchange makes a run of refused blocks log one warning, at its first block.
        if (!blocksDropped_.exchange(true))
            Log::warning("A video decoder fell behind its sender; its video is dropped up to the next key frame", true);
        return;
    }
    // The mark travels with the first block accepted after the gap instead of acting at once, so
    // blocks queued before the gap still decode in full.
    const bool afterDrop = blocksDropped_.exchange(false);
    // Counted before posting, since the queued work may start, and subtract, before post returns.
    waitingBlocks_ += 1;
    waitingBytes_ += data.size();
    decompressionQueue_.post(safety_.wrap([this, data, afterDrop] {
        waitingBlocks_ -= 1;
        waitingBytes_ -= data.size();
        // Later pictures may refer to ones lost in the gap, so they are skipped until an
        // independent picture arrives.
        if (afterDrop) waitingForIndependentPicture_ = true;
        handle(data);
    }));
}

void VideoDecoder::handle(const ByteBuffer& block) {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    using Kind = UnitRole::Kind;
    for (const auto piece : split(block.span(), annexBStartCode)) {
        // Pieces are views into the block, so the pointer difference is the unit's position in it.
        const auto offset = static_cast<std::size_t>(piece.data() - block.data());
        const UnitRole role = unitRole(codecType_, piece[0]);
        switch (role.kind) {
            case Kind::parameterSet: parameterSets_[role.parameterSet] = block.slice(offset, piece.size()); break;
            case Kind::picture:
                if (!waitingForIndependentPicture_) decodeUnit(block, offset, piece.size());
                break;
            case Kind::independentPicture:
                waitingForIndependentPicture_ = false;
                // Must come before decodeUnit, which describes the sample with the format in place
                // at that moment.
                recreateFormatDescriptionAndDecompressionSessionIfNeeded();
                decodeUnit(block, offset, piece.size());
                break;
            case Kind::drop: break;
        }
    }
}

void VideoDecoder::decodeUnit(const ByteBuffer& block, std::size_t offset, std::size_t size) {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    // Pictures that come before the first session, or after one could not be created, are dropped
    // here.
    if (!currentDecompressionSession_) return;
    // Every piece but a block's first follows a four-byte start code, which
    // goes along; nothing is copied either way.
    constexpr std::size_t startCode = annexBStartCode.size();
    // A 100-byte unit at offset 4 becomes the slice from 0 of 104 bytes. A unit at offset 0 has no
    // room for a code before it, so the static piece is joined on.
    BlockBuffer data = offset >= startCode
                           ? BlockBuffer(block.slice(offset - startCode, size + startCode))
                           : BlockBuffer(std::vector<ByteBuffer>{startCodePiece(), block.slice(offset, size)});
    // Read before the move on the next line, which gives the buffer away.
    const std::size_t length = data.dataLength();
    auto sample = SampleBuffer::make(std::move(data), formatDescription_, 1, {}, {length});
    if (!sample) {
        Log::error(withStatus("CMSampleBufferCreateReady failed with status: ", statusOf(sample.error())), true);
        return;
    }
    sample->attachments().displayImmediately = true;
    std::uint32_t infoFlags = 0;
    currentDecompressionSession_->decodeFrame(
        *sample, DecodeFrameFlags::oneTimeRealTimePlayback, &infoFlags,
        [this](CodecStatusCode status, std::uint32_t, std::optional<PixelBuffer> image, MediaTime, MediaTime) {
            if (!image || status != noErr) {
                Log::error(withStatus("VTDecompressionSessionDecodeFrame failed with status: ", status), true);
                return;
            }
            handOver(std::move(*image));
        });
}

void VideoDecoder::handOver(PixelBuffer picture) {
    std::optional<PixelBuffer> dropped;
    bool post = false;
    {
        MutexLock lock(waitingMutex_);
        // At the limit the oldest picture makes room, so the consumer gets the newest ones. With
        // no limit set, the queue grows freely.
        if (maxWaitingPictures_ && waiting_.size() >= *maxWaitingPictures_) {
            dropped = std::move(waiting_.front());
            waiting_.pop_front();
        }
        waiting_.push_back(std::move(picture));
        // At most one send is pending: the picture that finds the flag unset posts it, and those
        // that follow are picked up by the same send.
        post = !std::exchange(sendPosted_, true);
    }
    // Logging, posting and the release of the dropped picture are kept outside the lock.
    if (dropped) {
        droppedPictures_.fetch_add(1);
        Log::warning("Decoded pictures wait for their consumer: the oldest are dropped", true);
    }
    if (post) outputQueue_.post(safety_.wrap([this] { sendWaiting(); }));
}

void VideoDecoder::setMaxWaitingPictures(std::size_t count) {
    MutexLock lock(waitingMutex_);
    // At least 1, because a limit of zero would have handOver take the front of an empty queue.
    maxWaitingPictures_ = std::max<std::size_t>(count, 1);
}

void VideoDecoder::sendWaiting() {
    std::deque<PixelBuffer> taken;
    {
        MutexLock lock(waitingMutex_);
        // Taking the whole queue and clearing the flag under one lock means that a picture
        // arriving later posts a new send. Subscribers then run without the lock, so they do not
        // hold up handOver.
        taken.swap(waiting_);
        sendPosted_ = false;
    }
    // Each goes as soon as it was sent.
    for (; !taken.empty(); taken.pop_front()) pixelBufferSubject_.send(taken.front());
}

void VideoDecoder::recreateFormatDescriptionAndDecompressionSessionIfNeeded() {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    const std::size_t count = parameterSetCount(codecType_);
    // An independent picture that comes before its sets changes nothing.
    for (std::size_t i = 0; i < count; ++i)
        if (!parameterSets_[i]) return;
    if (codecType_ == VideoCodecType::h264) {
        adoptFormatDescription(makeH264FormatDescription(*parameterSets_[0], *parameterSets_[1]));
    } else {
        adoptFormatDescription(makeHEVCFormatDescription(*parameterSets_[0], *parameterSets_[1], *parameterSets_[2]));
    }
}

void VideoDecoder::adoptFormatDescription(Result<FormatDescription> made) {
    formatDescription_.reset();
    if (!made) {
        const char* message = codecType_ == VideoCodecType::h264
                                  ? "CMVideoFormatDescriptionCreateFromH264ParameterSets failed with status: "
                                  : "CMVideoFormatDescriptionCreateFromHEVCParameterSets failed with status: ";
        Log::error(withStatus(message, statusOf(made.error())), true);
        return;
    }
    formatDescription_ = std::move(*made);
    // A session that takes the new format is kept, so repeated parameter sets at each key picture
    // need not cost a new session.
    if (currentDecompressionSession_ && currentDecompressionSession_->canAcceptFormatDescription(*formatDescription_))
        return;
    if (currentDecompressionSession_) {
        currentDecompressionSession_->invalidate();
        currentDecompressionSession_.reset();
    }
    auto created = sessionFactory_(*formatDescription_, std::nullopt,
                                   DestinationImageBufferAttributes{PixelFormat::nv12FullRange, true});
    // The old session is gone by now, so after a failure pictures are dropped until a later
    // independent picture tries again.
    if (!created) {
        Log::error(withStatus("VTDecompressionSessionCreate failed with status: ", statusOf(created.error())), true);
        return;
    }
    currentDecompressionSession_ = std::move(*created);
    if (!currentDecompressionSession_) return;
    // When the session cannot say, hardware is assumed.
    isUsingHardwareAcceleratedVideoDecoder_ =
        currentDecompressionSession_->usingHardwareAcceleratedVideoDecoder().value_or(true);
}

}  // namespace sorven
