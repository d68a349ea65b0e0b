// Access units as phones send them: any bytes, taken as one Annex-B block
// and as a run of length-prefixed units. The walks keep every unit inside
// the block; a sequence parameter set gives a picture size in range or
// nothing; a length-prefixed run that is read writes back to the same bytes.
// The block is then walked as the HEVC and H.264 decoders walk it (pieces
// between four-byte start codes, the latest parameter sets kept, a format
// made at each key frame): a piece is never empty, and a format is made only
// from sets of the right types whose size is in range. The decoders
// themselves hop threads for every block, which would make each run slow;
// their mutation test drives them with real sessions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/core/helpers/ByteSplit.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/codecs/ParameterSets.h"

using namespace sorven;

namespace {

using Bytes = std::span<const std::uint8_t>;

bool within(Bytes part, Bytes whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool sizeInRange(const Size<std::int32_t>& size) {
    return size.width >= 1 && size.height >= 1 && size.width <= maxCodedPictureSide &&
           size.height <= maxCodedPictureSide;
}

ByteBuffer sliceOf(const ByteBuffer& block, Bytes piece) {
    return block.slice(static_cast<std::size_t>(piece.data() - block.data()), piece.size());
}

void checkFormat(const Result<FormatDescription>& format, const ByteBuffer& sps, bool hevc) {
    if (!format) return;
    FUZZ_CHECK(sizeInRange(format->dimensions()));
    const auto announced = hevc ? hevcPictureSize(sps.span()) : h264PictureSize(sps.span());
    FUZZ_CHECK(announced && *announced == format->dimensions());
}

// The pieces as the decoders cut the block, by the HEVC and the H.264 unit type.
void walkAsTheDecodersDo(const ByteBuffer& block) {
    std::optional<ByteBuffer> vps, hevcSps, hevcPps, h264Sps, h264Pps;
    for (const auto piece : split(block.span(), annexBStartCode)) {
        FUZZ_CHECK(!piece.empty() && within(piece, block.span()));
        const ByteBuffer unit = sliceOf(block, piece);
        switch (unit[0] & 0x7E) {
            case 0x40: vps = unit; break;
            case 0x42: hevcSps = unit; break;
            case 0x44: hevcPps = unit; break;
            case 0x28:
                if (vps && hevcSps && hevcPps)
                    checkFormat(makeHEVCFormatDescription(*vps, *hevcSps, *hevcPps), *hevcSps, true);
                break;
            default: break;
        }
        switch (unit[0] & 0x1F) {
            case 7: h264Sps = unit; break;
            case 8: h264Pps = unit; break;
            case 5:
                if (h264Sps && h264Pps) checkFormat(makeH264FormatDescription(*h264Sps, *h264Pps), *h264Sps, false);
                break;
            default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    // A block the size of the input, so a read past its end is caught.
    const ByteBuffer block = ByteBuffer::copy(Bytes(data, size));
    const Bytes bytes = block.span();

    for (const auto unit : annexBNalUnits(bytes)) {
        FUZZ_CHECK(!unit.empty() && within(unit, bytes));
        FUZZ_CHECK(unit.back() != 0);
        if (const auto picture = h264PictureSize(unit)) FUZZ_CHECK(sizeInRange(*picture));
        if (const auto picture = hevcPictureSize(unit)) FUZZ_CHECK(sizeInRange(*picture));
    }

    if (const auto units = lengthPrefixedNalUnits(bytes)) {
        std::vector<std::uint8_t> again;
        for (const auto unit : *units) {
            FUZZ_CHECK(within(unit, bytes));
            FUZZ_CHECK(appendLengthPrefixed(again, unit));
        }
        FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()));
    }

    walkAsTheDecodersDo(block);
    return 0;
}
