// Decodes Annex-B HEVC or H.264 into '420f' pictures: the decoder of the
// phones' streams and of the camera plug-in. Each block is split at
// four-byte start codes (a block without one is a single unit; bytes before
// the first start code are a unit of their own) and its units are taken in
// order by their role (unitRole): parameter sets are kept; an independent
// picture (H.264 IDR, HEVC IDR_N_LP) first rebuilds the format from the kept
// sets, then is decoded; a plain picture (H.264 non-IDR slice, HEVC TRAIL_R)
// is decoded; every other type is dropped without a message. Nothing is
// decoded before the first independent picture that finds every set its
// codec needs. A session is kept while the parameter sets stay identical
// and replaced when they change (a new picture size, say).
//
// A unit reaches the session as it arrived, behind its start code and
// sharing the received block's bytes; only a unit that came without a start
// code is given one, as a separate piece. The session's packet is the one
// copy between the socket and FFmpeg.
//
// The blocks waiting to be decoded may be bounded (`Backlog`), so that a
// sender that outruns its decoder holds a bounded amount of memory and
// delay: a block beyond the bound is dropped, and so is every picture after
// it up to the next independent picture, which needs nothing from before.
//
// Threads: `decode` may be called from any thread and returns at once;
// blocks are handled in call order on the decoder's own thread queue
// ("co.sorven.HEVCDecoder.<UUID>", "co.sorven.H264Decoder.<UUID>"), where
// the hardware flag is assigned. Pictures are sent through `pixelBuffer` on
// the output queue it was given (the main queue, or a test's), in
// decoding order, and only while the decoder exists. A live decoder may
// bound how many wait for the output queue (`setMaxWaitingPictures`): a
// queue that falls behind then gets the newest, the oldest waiting one is
// dropped (and counted), so a busy main loop cannot hold the pool's
// buffers; without a bound every picture is sent. No call waits on the
// decoding queue; only the destructor lets a block in progress finish
// (dropping the rest), the clearest way to end a session in use.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "kit/media/ByteBuffer.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/codecs/DecoderProtocol.h"
#include "kit/media/codecs/DecompressionSession.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

// The blocks, and their bytes, that may wait to be decoded at most; a block
// that would go beyond either is dropped (a block alone never is).
// Unbounded unless given.
struct VideoDecoderBacklog {
    std::size_t maximumBlocks = std::numeric_limits<std::size_t>::max();
    std::size_t maximumBytes = std::numeric_limits<std::size_t>::max();
};

class VideoDecoder : public DecoderProtocol {
public:
    using Backlog = VideoDecoderBacklog;

    // `codecType` is VideoCodecType::hevc or VideoCodecType::h264.
    VideoDecoder(std::uint32_t codecType, DecompressionSessionFactory sessionFactory, Executor& outputQueue,
                 Backlog backlog = {});
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void decode(const ByteBuffer& data) override;
    AnyPublisher<PixelBuffer> pixelBuffer() const override { return pixelBufferSubject_.eraseToAnyPublisher(); }

    // Whether the last session made runs on a hardware decoder (true when
    // the session cannot tell): nothing until a session is made. The stream
    // gives the current value first.
    std::optional<bool> isUsingHardwareAcceleratedVideoDecoder() const {
        return isUsingHardwareAcceleratedVideoDecoder_.get();
    }
    AnyPublisher<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoderPublisher() const {
        return isUsingHardwareAcceleratedVideoDecoder_.publisher();
    }

    ThreadQueue& decompressionQueue() { return decompressionQueue_; }

    // At most `count` (at least one) decoded pictures wait for the output
    // queue from now on. Any thread.
    void setMaxWaitingPictures(std::size_t count);
    // Pictures dropped because newer ones came while they waited for the
    // output queue. Any thread.
    std::uint64_t droppedPictures() const { return droppedPictures_.load(); }

private:
    void handle(const ByteBuffer& block);
    // Submits the unit at [offset, offset + size) of `block` as one sample,
    // unless there is no session yet (dropped silently).
    void decodeUnit(const ByteBuffer& block, std::size_t offset, std::size_t size);
    void recreateFormatDescriptionAndDecompressionSessionIfNeeded();
    // Takes the format made from the kept sets (or the failure to make it):
    // keeps the session when it accepts the new format, otherwise replaces
    // it and sets the hardware flag.
    void adoptFormatDescription(Result<FormatDescription> made);
    // Decoding queue: hands a picture to the output queue, dropping the
    // oldest waiting one beyond the bound.
    void handOver(PixelBuffer picture);
    // Output queue: sends what waits, oldest first.
    void sendWaiting();

    const std::uint32_t codecType_;
    const DecompressionSessionFactory sessionFactory_;
    const Backlog backlog_;
    Executor& outputQueue_;
    PassthroughSubject<PixelBuffer> pixelBufferSubject_;
    Published<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoder_{std::nullopt};
    ThreadQueue decompressionQueue_;

    // What waits on the decoding queue, and whether blocks were dropped
    // since the last one queued.
    std::atomic<std::size_t> waitingBlocks_{0};
    std::atomic<std::size_t> waitingBytes_{0};
    std::atomic<bool> blocksDropped_{false};

    // Decoding queue only. Sets are slices of the blocks they came in.
    std::array<std::optional<ByteBuffer>, 3> parameterSets_;
    // Blocks were dropped: pictures wait for the next independent one.
    bool waitingForIndependentPicture_ = false;
    std::optional<FormatDescription> formatDescription_;
    std::shared_ptr<DecompressionSession> currentDecompressionSession_;

    // Decoded pictures not yet sent, and whether a send is posted.
    Mutex waitingMutex_;
    std::deque<PixelBuffer> waiting_ SORVEN_GUARDED_BY(waitingMutex_);
    std::optional<std::size_t> maxWaitingPictures_ SORVEN_GUARDED_BY(waitingMutex_);
    bool sendPosted_ SORVEN_GUARDED_BY(waitingMutex_) = false;
    std::atomic<std::uint64_t> droppedPictures_{0};
    // Tasks posted on the decoder's behalf die with it; cancelled first
    // thing in the destructor, before the queue and the state go.
    ScopedTaskSafety safety_;
};

}  // namespace sorven
