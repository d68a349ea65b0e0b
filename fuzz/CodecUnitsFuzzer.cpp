// Access units as phones send them: any bytes, taken as one Annex-B block
// and as a run of length-prefixed units. The walks keep every unit inside
// the block; a sequence parameter set gives a picture size in range or
// nothing; a length-prefixed run that is read writes back to the same bytes.
// The same block then goes through the HEVC and H.264 decoders with a
// session that only records: each sample is one slice unit of the block
// behind its length, and a session is made only for a format whose size is
// in range. No picture is decoded, so a run stays fast.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/codecs/H264Decoder.h"
#include "kit/media/codecs/HEVCDecoder.h"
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

bool contains(Bytes whole, Bytes part) {
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// Records what a decoder submits; decodes nothing.
struct RecordingSessions {
    struct Record {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> samples;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    class Session final : public DecompressionSession {
    public:
        Session(FormatDescription format, std::shared_ptr<Record> record)
            : format_(std::move(format)), record_(std::move(record)) {}
        bool canAcceptFormatDescription(const FormatDescription& format) const override {
            if (format.parameterSetCount() != format_.parameterSetCount()) return false;
            for (std::size_t i = 0; i < format.parameterSetCount(); ++i)
                if (format.parameterSet(i) != format_.parameterSet(i)) return false;
            return true;
        }
        CodecStatusCode decodeFrame(const SampleBuffer& sample, std::uint32_t, std::uint32_t*,
                                    const DecompressionOutputHandler&) override {
            FUZZ_CHECK(sample.encodedData());
            std::lock_guard lock(record_->mutex);
            record_->samples.push_back(sample.encodedData()->toVector());
            return noErr;
        }
        void invalidate() override {}
        std::optional<bool> usingHardwareAcceleratedVideoDecoder() const override { return false; }

    private:
        FormatDescription format_;
        std::shared_ptr<Record> record_;
    };

    DecompressionSessionFactory factory() const {
        return [record = record](
                   const FormatDescription& format, const std::optional<DecoderSpecification>&,
                   const DestinationImageBufferAttributes&) -> MediaResult<std::shared_ptr<DecompressionSession>> {
            FUZZ_CHECK(sizeInRange(format.dimensions()));
            return std::shared_ptr<DecompressionSession>(std::make_shared<Session>(format, record));
        };
    }
};

// What a decoder submitted for `block`: slices only (`isSlice` of the
// unit's first byte), each a piece of the block behind its length.
template <class Decoder, class IsSlice>
void checkDecoderWalk(const ByteBuffer& block, IsSlice isSlice) {
    RecordingSessions sessions;
    {
        Decoder decoder(sessions.factory());
        decoder.decode(block);
        decoder.decompressionQueue().sync([] {});
    }
    for (const auto& sample : sessions.record->samples) {
        FUZZ_CHECK(sample.size() > lengthPrefixSize);
        const std::size_t length =
            (std::size_t{sample[0]} << 24) | (std::size_t{sample[1]} << 16) | (std::size_t{sample[2]} << 8) | sample[3];
        FUZZ_CHECK(length == sample.size() - lengthPrefixSize);
        const Bytes unit(sample.data() + lengthPrefixSize, length);
        FUZZ_CHECK(isSlice(unit[0]));
        FUZZ_CHECK(contains(block.span(), unit));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    // A block the size of the input, so a read past its end is caught.
    const ByteBuffer block = ByteBuffer::copy(Bytes(data, size));
    const Bytes bytes = block.span();

    for (const auto unit : annexBNalUnits(bytes)) {
        FUZZ_CHECK(within(unit, bytes));
        if (unit.empty()) continue;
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

    checkDecoderWalk<HEVCDecoder>(block, [](std::uint8_t header) {
        const int type = (header & 0x7E) >> 1;
        return type == 1 || type == 20;
    });
    checkDecoderWalk<H264Decoder>(block, [](std::uint8_t header) {
        const int type = header & 0x1F;
        return type == 1 || type == 5;
    });
    return 0;
}
