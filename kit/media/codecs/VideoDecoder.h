// The base of the session-driven decoders (HEVCDecoder, H264Decoder): the
// stream of decoded pictures, the current format description and session,
// and the submission of one length-prefixed NAL unit as a sample.
//
// Threads: a subclass owns a thread queue ("decoding queue") on which its
// units are handled; everything here but `pixelBuffer` runs there. Decoded
// pictures are sent through `pixelBuffer` on the output queue (the main
// queue unless a test says otherwise), in decoding order, and only while
// the decoder exists.
#pragma once

#include <optional>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/codecs/DecoderProtocol.h"
#include "kit/media/codecs/DecompressionSession.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Result.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

// One NAL unit without its start code (sharing the received block's bytes,
// which are never changed).
struct HEVCNALU {
    ByteBuffer data;
};
struct H264NALU {
    ByteBuffer data;
};

class VideoDecoder : public DecoderProtocol {
public:
    ~VideoDecoder() override = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    AnyPublisher<PixelBuffer> pixelBuffer() const override { return pixelBufferSubject_.eraseToAnyPublisher(); }
    // The subclass splits and handles the block; on VideoDecoder itself it stops the program.
    void decode(const ByteBuffer& data) override;

protected:
    VideoDecoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue);

    // The pieces of a block between its four-byte start codes (slices of
    // the block; empty pieces dropped, a block without start code is one piece).
    static std::vector<ByteBuffer> splitAtStartCodes(const ByteBuffer& block);
    // Puts the unit behind its four-byte length and submits it, unless there
    // is no session (dropped silently) or it cannot be given a length.
    void decodeUnit(const ByteBuffer& unit);
    // Submits one length-prefixed unit to the current session as a sample.
    void decodeFrame(const ByteBuffer& block);
    // Takes the format description made from the stored parameter sets (or
    // the failure to make it): keeps the session when it accepts the new
    // format, otherwise replaces it. Returns the hardware flag of a new
    // session (true when the session cannot tell), nothing when no new
    // session was made.
    std::optional<bool> adoptFormatDescription(Result<FormatDescription> made, const char* formatFailureMessage);

    std::optional<FormatDescription> formatDescription_;
    std::shared_ptr<DecompressionSession> currentDecompressionSession_;
    // Tasks posted on the decoder's behalf die with it. The base goes last,
    // so each subclass cancels it first thing in its destructor, before its
    // queue and state go.
    ScopedTaskSafety safety_;

private:
    const DecompressionSessionFactory sessionFactory_;
    Executor& outputQueue_;
    PassthroughSubject<PixelBuffer> pixelBufferSubject_;
};

}  // namespace sorven
