// Decodes Annex-B H.264 into '420f' pictures. Each block is split at
// four-byte start codes and its units are taken in order by type
// (first byte & 0x1F): 7 SPS and 8 PPS are stored; 1 (non-IDR slice) is
// decoded; 5 (IDR slice) rebuilds the format from the stored sets, then is
// decoded; every other type is dropped without a message. Nothing is
// decoded before the first IDR that finds both parameter sets.
// A session is kept while the parameter sets stay identical and replaced
// when they change (a new picture size, say).
//
// Threads: `decode` may be called from any thread and returns at once;
// blocks are handled in call order on the decoder's own thread queue
// ("co.sorven.H264Decoder.<UUID>"), where the hardware flag is assigned.
// Pictures arrive on the output queue (the main queue by default).
#pragma once

#include <optional>

#include "kit/media/codecs/VideoDecoder.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class H264Decoder final : public VideoDecoder {
public:
    explicit H264Decoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory(),
                         Executor& outputQueue = MainLoop::shared());
    ~H264Decoder() override;

    void decode(const ByteBuffer& data) override;

    // Whether the last session made runs on a hardware decoder: nothing
    // until a session is made. The stream gives the current value first.
    std::optional<bool> isUsingHardwareAcceleratedVideoDecoder() const {
        return isUsingHardwareAcceleratedVideoDecoder_.get();
    }
    AnyPublisher<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoderPublisher() const {
        return isUsingHardwareAcceleratedVideoDecoder_.publisher();
    }

    ThreadQueue& decompressionQueue() { return decompressionQueue_; }

private:
    void handle(const ByteBuffer& block);
    void recreateFormatDescriptionAndDecompressionSessionIfNeeded();

    Published<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoder_{std::nullopt};
    ThreadQueue decompressionQueue_;
    std::optional<ByteBuffer> sps_, pps_;
};

}  // namespace sorven
