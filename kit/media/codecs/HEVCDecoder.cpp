/*
 * Feeds blocks of HEVC units to a decoding session from one private queue. A caller's block is
 * posted there, cut at its start codes and walked unit by unit: parameter sets are kept, pictures
 * go on to decodeUnit. Newly kept sets take effect at the next IDR picture, so they must arrive
 * before it.
 */
#include "kit/media/codecs/HEVCDecoder.h"

#include "kit/media/codecs/ParameterSets.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

HEVCDecoder::HEVCDecoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue)
    : VideoDecoder(std::move(sessionFactory), outputQueue),
      decompressionQueue_(DispatchQueue::uniqueLabel("co.sorven.HEVCDecoder")) {}

HEVCDecoder::~HEVCDecoder() {
    // Blocks still queued and pictures on their way find no decoder.
    safety_.cancel();
    decompressionQueue_.stop(ThreadQueue::Pending::drop);
}

void HEVCDecoder::decode(const ByteBuffer& data) {
    decompressionQueue_.post(safety_.wrap([this, data] { handle(data); }));
}

void HEVCDecoder::handle(const ByteBuffer& block) {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    for (auto& piece : splitAtStartCodes(block)) {
        const HEVCNALU nalu{std::move(piece)};
        // The mask leaves the six type bits where they sit, so a case value is the type doubled:
        // 0x40 is 32 (VPS), 0x28 is 20 (IDR).
        switch (nalu.data[0] & 0x7E) {
            case 0x40: vps_ = nalu.data; break;
            case 0x42: sps_ = nalu.data; break;
            case 0x44: pps_ = nalu.data; break;
            case 0x02: decodeUnit(nalu.data); break;
            case 0x28:
                recreateFormatDescriptionAndDecompressionSessionIfNeeded();
                decodeUnit(nalu.data);
                break;
            default: break;
        }
    }
}

void HEVCDecoder::recreateFormatDescriptionAndDecompressionSessionIfNeeded() {
    SORVEN_DCHECK_RUN_ON(decompressionQueue_);
    // Until all three sets have come there is nothing to build from, and the session stays as it
    // is.
    if (!vps_ || !sps_ || !pps_) return;
    const auto hardware =
        adoptFormatDescription(makeHEVCFormatDescription(*vps_, *sps_, *pps_),
                               "CMVideoFormatDescriptionCreateFromHEVCParameterSets failed with status: ");
    if (hardware) isUsingHardwareAcceleratedVideoDecoder_ = hardware;
}

}  // namespace sorven
