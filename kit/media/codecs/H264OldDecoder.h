// An H.264 decoder over H264StreamDecoder, with the same interface
// as the other decoders: blocks may split units anywhere, since the inner
// decoder buffers bytes across calls. Changing either hardware setting
// clears the inner decoder, so pictures resume after the next SPS, PPS and
// IDR.
//
// Threads: decoding and publishing run on the decoder's own thread queue
// ("co.sorven.decoder.<UUID>"), and pictures arrive there, not on the main
// queue; the hardware flag is assigned there too. The settings' getters
// answer at once; a change is posted behind the blocks already given and
// takes effect before the next one, so no caller waits for a decode.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kit/media/codecs/DecoderProtocol.h"
#include "kit/media/codecs/H264StreamDecoder.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class H264OldDecoder final : public DecoderProtocol, private H264StreamDecoderDelegate {
public:
    explicit H264OldDecoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory());
    ~H264OldDecoder() override;
    H264OldDecoder(const H264OldDecoder&) = delete;
    H264OldDecoder& operator=(const H264OldDecoder&) = delete;

    void decode(const ByteBuffer& data) override;
    AnyPublisher<PixelBuffer> pixelBuffer() const override { return pixelBufferSubject_.eraseToAnyPublisher(); }

    std::optional<bool> isUsingHardwareAcceleratedVideoDecoder() const {
        return isUsingHardwareAcceleratedVideoDecoder_.get();
    }
    AnyPublisher<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoderPublisher() const {
        return isUsingHardwareAcceleratedVideoDecoder_.publisher();
    }

    bool useHardwareAcceleratedDecoderSetting() const { return useHardwareAcceleratedDecoderSetting_; }
    void setUseHardwareAcceleratedDecoderSetting(bool value);
    bool useHardwareAcceleratedDecoder() const { return useHardwareAcceleratedDecoder_; }
    void setUseHardwareAcceleratedDecoder(bool value);

    ThreadQueue& queue() { return queue_; }

private:
    void imageBufferCallBack(const PixelBuffer& imageBuffer) override;
    void decoderDidRecreate() override;

    std::shared_ptr<H264StreamDecoder> h264Decoder_;
    PassthroughSubject<PixelBuffer> pixelBufferSubject_;
    ThreadQueue queue_;
    Published<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoder_{std::nullopt};
    std::atomic<bool> useHardwareAcceleratedDecoderSetting_{false};
    std::atomic<bool> useHardwareAcceleratedDecoder_{true};
    ScopedTaskSafety safety_;
};

}  // namespace sorven
