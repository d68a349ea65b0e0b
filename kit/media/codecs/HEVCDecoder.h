// Decodes Annex-B HEVC into '420f' pictures. Each block is split at
// four-byte start codes and its units are taken in order by type
// (first byte & 0x7E): 32 VPS, 33 SPS and 34 PPS are stored; 1 (TRAIL_R)
// is decoded; 20 (IDR_N_LP) rebuilds the format from the stored sets, then
// is decoded; every other type (TRAIL_N, IDR_W_RADL, CRA, SEI, ...) is
// dropped without a message. Nothing is decoded before the first IDR_N_LP
// that finds all three parameter sets.
// A session is kept while the parameter sets stay identical and replaced
// when they change (a new picture size, say).
//
// Threads: `decode` may be called from any thread and returns at once;
// blocks are handled in call order on the decoder's own thread queue
// ("co.sorven.HEVCDecoder.<UUID>"), where the hardware flag is assigned.
// Pictures arrive on the output queue (the main queue by default).
#pragma once

#include <optional>

#include "kit/media/codecs/VideoDecoder.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class HEVCDecoder final : public VideoDecoder {
public:
    explicit HEVCDecoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory(),
                         Executor& outputQueue = MainLoop::shared());
    ~HEVCDecoder() override;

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
    std::optional<ByteBuffer> vps_, sps_, pps_;
};

}  // namespace sorven
