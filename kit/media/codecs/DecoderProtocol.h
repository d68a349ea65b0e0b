// What every video decoder offers: blocks of encoded video in through
// `decode`, decoded pictures out on `pixelBuffer`, a stream that never
// fails. Implemented by VideoDecoder (HEVCDecoder, H264Decoder) and H264OldDecoder; callers
// hold decoders by shared_ptr.
#pragma once

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class DecoderProtocol {
public:
    virtual ~DecoderProtocol() = default;

    // One block of encoded video; any thread.
    virtual void decode(const ByteBuffer& data) = 0;
    // The decoded pictures; no replay.
    virtual AnyPublisher<PixelBuffer> pixelBuffer() const = 0;

    // The pictures re-timed to at most one per frame of the standard rate
    // (1/30 s): two wait, the oldest dropped when a third comes, one is in
    // flight and is delivered on `mainQueue` 1/30 s after it was taken.
    // Each call builds a new chain on `pixelBuffer`.
    AnyPublisher<PixelBuffer> pacedPixelBuffer(Executor& mainQueue) const;
};

}  // namespace sorven
