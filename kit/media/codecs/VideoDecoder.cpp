#include "kit/media/codecs/VideoDecoder.h"

#include "kit/core/Log.h"
#include "kit/core/helpers/ByteSplit.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/Check.h"

namespace sorven {

VideoDecoder::VideoDecoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue)
    : sessionFactory_(std::move(sessionFactory)), outputQueue_(outputQueue) {}

void VideoDecoder::decode(const ByteBuffer&) {
    checkFailed("This method must be overriden by the subclass", SourceLocation::current());
}

std::vector<ByteBuffer> VideoDecoder::splitAtStartCodes(const ByteBuffer& block) {
    std::vector<ByteBuffer> units;
    for (const auto piece : split(block.span(), annexBStartCode))
        units.push_back(block.slice(static_cast<std::size_t>(piece.data() - block.data()), piece.size()));
    return units;
}

void VideoDecoder::decodeUnit(const ByteBuffer& unit) {
    if (!currentDecompressionSession_) return;
    std::vector<std::uint8_t> block;
    block.reserve(lengthPrefixSize + unit.size());
    if (!appendLengthPrefixed(block, unit.span())) {
        Log::error("NAL unit dropped: 2^32 bytes or more cannot be given a length prefix", true);
        return;
    }
    decodeFrame(ByteBuffer(std::move(block)));
}

void VideoDecoder::decodeFrame(const ByteBuffer& block) {
    // The block is shared, not copied, into the sample.
    auto sample = SampleBuffer::make(BlockBuffer(block), formatDescription_, 1, {}, {block.size()});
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
            outputQueue_.post(safety_.wrap([this, image = std::move(*image)] { pixelBufferSubject_.send(image); }));
        });
}

std::optional<bool> VideoDecoder::adoptFormatDescription(Result<FormatDescription> made,
                                                         const char* formatFailureMessage) {
    formatDescription_.reset();
    if (!made) {
        Log::error(withStatus(formatFailureMessage, statusOf(made.error())), true);
        return std::nullopt;
    }
    formatDescription_ = std::move(*made);
    if (currentDecompressionSession_ && currentDecompressionSession_->canAcceptFormatDescription(*formatDescription_))
        return std::nullopt;
    if (currentDecompressionSession_) {
        currentDecompressionSession_->invalidate();
        currentDecompressionSession_.reset();
    }
    auto created = sessionFactory_(*formatDescription_, std::nullopt,
                                   DestinationImageBufferAttributes{PixelFormat::nv12FullRange, true});
    if (!created) {
        Log::error(withStatus("VTDecompressionSessionCreate failed with status: ", statusOf(created.error())), true);
        return std::nullopt;
    }
    currentDecompressionSession_ = std::move(*created);
    if (!currentDecompressionSession_) return std::nullopt;
    return currentDecompressionSession_->usingHardwareAcceleratedVideoDecoder().value_or(true);
}

}  // namespace sorven
