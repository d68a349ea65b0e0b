#include "kit/media/codecs/H264OldDecoder.h"

#include "kit/platform/DispatchQueue.h"

namespace sorven {

H264OldDecoder::H264OldDecoder(DecompressionSessionFactory sessionFactory)
    : queue_(DispatchQueue::uniqueLabel("co.sorven.decoder")) {
    queue_.sync([&] {
        h264Decoder_ = std::make_shared<H264StreamDecoder>(std::move(sessionFactory));
        h264Decoder_->setDelegate(this);
    });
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

void H264OldDecoder::setUseHardwareAcceleratedDecoderSetting(bool value) {
    useHardwareAcceleratedDecoderSetting_ = value;
    h264Decoder_->setUseHardwareAcceleratedDecoderSetting(value);
    h264Decoder_->invalidate();
}

void H264OldDecoder::setUseHardwareAcceleratedDecoder(bool value) {
    useHardwareAcceleratedDecoder_ = value;
    h264Decoder_->setUseHardwareAcceleratedDecoder(value);
    h264Decoder_->invalidate();
}

}  // namespace sorven
