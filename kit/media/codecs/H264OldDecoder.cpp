#include "kit/media/codecs/H264OldDecoder.h"

#include "kit/platform/DispatchQueue.h"

namespace sorven {

H264OldDecoder::H264OldDecoder(DecompressionSessionFactory sessionFactory)
    : h264Decoder_(std::make_shared<H264StreamDecoder>(std::move(sessionFactory))),
      queue_(DispatchQueue::uniqueLabel("co.sorven.decoder")) {
    // Nothing runs on the queue yet, so the inner decoder is set up here.
    h264Decoder_->setDelegate(this);
}

H264OldDecoder::~H264OldDecoder() {
    safety_.cancel();
    h264Decoder_->setDelegate(nullptr);
    queue_.stop(ThreadQueue::Pending::drop);
}

void H264OldDecoder::decode(const ByteBuffer& data) {
    queue_.post(safety_.wrap([decoder = h264Decoder_, data] { decoder->decode(data); }));
}

void H264OldDecoder::imageBufferCallBack(const PixelBuffer& imageBuffer) {
    queue_.post(safety_.wrap([this, imageBuffer] { pixelBufferSubject_.send(imageBuffer); }));
}

void H264OldDecoder::decoderDidRecreate() {
    isUsingHardwareAcceleratedVideoDecoder_ = h264Decoder_->isUsingHardwareAcceleratedVideoDecoder();
}

// Posted behind the blocks already given, so the caller never waits for a
// decode in progress.
void H264OldDecoder::setUseHardwareAcceleratedDecoderSetting(bool value) {
    useHardwareAcceleratedDecoderSetting_ = value;
    queue_.post(safety_.wrap([decoder = h264Decoder_, value] {
        decoder->setUseHardwareAcceleratedDecoderSetting(value);
        decoder->invalidate();
    }));
}

void H264OldDecoder::setUseHardwareAcceleratedDecoder(bool value) {
    useHardwareAcceleratedDecoder_ = value;
    queue_.post(safety_.wrap([decoder = h264Decoder_, value] {
        decoder->setUseHardwareAcceleratedDecoder(value);
        decoder->invalidate();
    }));
}

}  // namespace sorven
