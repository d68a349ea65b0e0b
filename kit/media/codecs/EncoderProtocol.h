// What every video encoder offers its callers: pictures in, one Annex-B
// block per encoded frame out on `elementaryStream`, and settings that may
// be changed while it runs. Implemented by VideoEncoder (HEVCEncoder,
// H264Encoder); callers hold encoders by shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/Size.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class EncoderProtocol {
public:
    virtual ~EncoderProtocol() = default;

    // Returns once the picture is queued; it is compressed in order, later.
    virtual void encode(const PixelBuffer& pixelBuffer) = 0;
    // Pictures handed to `encode` that the session has not taken yet, for a
    // caller that bounds how many pictures wait.
    virtual std::size_t framesWaiting() const = 0;
    // The next picture handed to `encode` comes out as a key frame that a
    // decoder can start on.
    virtual void requestKeyFrame() = 0;
    // Whether the session compresses in hardware, where a frame costs next
    // to no CPU; false while there is no session.
    virtual bool isHardwareAccelerated() const = 0;
    virtual void invalidate() = 0;
    virtual void createCompressionSession() = 0;
    virtual AnyPublisher<ByteBuffer> elementaryStream() const = 0;

    virtual Size<std::int64_t> outputSize() const = 0;
    virtual void setOutputSize(Size<std::int64_t> size) = 0;
    virtual std::int64_t averageBitRate() const = 0;
    virtual void setAverageBitRate(std::int64_t bitsPerSecond) = 0;
    virtual std::int64_t maxKeyFrameInterval() const = 0;
    virtual void setMaxKeyFrameInterval(std::int64_t frames) = 0;
    virtual std::int64_t expectedFrameRate() const = 0;
    virtual void setExpectedFrameRate(std::int64_t framesPerSecond) = 0;
};

}  // namespace sorven
