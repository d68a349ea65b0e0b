/*
 * Decodes H.264 blocks on a queue of its own: `decode` posts each block, and `handle` splits it at
 * start codes and sorts the units by type. Parameter sets are only stored when they arrive; they
 * take effect at the next IDR unit, just before it is decoded.
 */
#include "kit/media/codecs/H264Decoder.h"

#include "kit/media/codecs/ParameterSets.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

H264Decoder::H264Decoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue)
    : VideoDecoder(std::move(sessionFactory), outputQueue),
      decompressionQueue_(DispatchQueue::uniqueLabel("co.sorven.H264Decoder")) {}

H264Decoder::~H264Decoder() {
    // Blocks still queued and pictures on their way find no decoder.
    safety_.cancel();
    decompressionQueue_.stop(ThreadQueue::Pending::drop);
}

void H264Decoder::decode(const ByteBuffer& data) {
    decompressionQueue_.post(safety_.wrap([this, data] { handle(data); }));
}

void H264Decoder::handle(const ByteBuffer& block) {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    for (auto& piece : splitAtStartCodes(block)) {
        const H264NALU nalu{std::move(piece)};
        // The low five bits of the header byte are the unit type: 0x67 gives 7 (SPS), 0x68 gives 8
        // (PPS), 0x65 gives 5 (IDR).
        switch (nalu.data[0] & 0x1F) {
            case 7: sps_ = nalu.data; break;
            case 8: pps_ = nalu.data; break;
            case 1: decodeUnit(nalu.data); break;
            case 5:
                recreateFormatDescriptionAndDecompressionSessionIfNeeded();
                decodeUnit(nalu.data);
                break;
            default: break;
        }
    }
}

void H264Decoder::recreateFormatDescriptionAndDecompressionSessionIfNeeded() {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    // Until both sets have arrived nothing is rebuilt, though the IDR unit still goes on to
    // `decodeUnit`.
    if (!sps_ || !pps_) return;
    const auto hardware =
        adoptFormatDescription(makeH264FormatDescription(*sps_, *pps_),
                               "CMVideoFormatDescriptionCreateFromH264ParameterSets failed with status: ");
    if (hardware) isUsingHardwareAcceleratedVideoDecoder_ = hardware;
}

}  // namespace sorven
