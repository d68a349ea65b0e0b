// Picture files as scene packs, overlays and textures bring them: any
// bytes. They are refused or decoded into a picture no larger than the
// limits allow, whose size and format are the ones its header announced;
// asked for smaller, the picture comes out exactly as small.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.h"
#include "kit/media/ImageFileReader.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const ImageFileReader::Limits limits{.maxFileBytes = 1 << 20, .maxPixels = 1 << 22};
    const auto result = ImageFileReader::decode(bytes, limits);
    FUZZ_CHECK(result.image.has_value() != result.failure.has_value());

    // The reduced size comes from the input too, so both paths see every file.
    const Size<double> maxSize{static_cast<double>(size % 97), 1.0 + static_cast<double>(size % 61)};
    const auto reduced = ImageFileReader::decode(bytes, limits, std::nullopt, maxSize);
    FUZZ_CHECK(reduced.image.has_value() != reduced.failure.has_value());
    if (!result.image && !reduced.image) return 0;

    const auto header = ImageFileReader::readHeader(bytes);
    FUZZ_CHECK(header);
    FUZZ_CHECK(static_cast<std::size_t>(header->width) * header->height <= limits.maxPixels);
    if (reduced.image) {
        FUZZ_CHECK(reduced.image->width() == std::clamp(static_cast<int>(maxSize.width), 1, header->width));
        FUZZ_CHECK(reduced.image->height() == std::clamp(static_cast<int>(maxSize.height), 1, header->height));
    }
    if (!result.image) return 0;
    FUZZ_CHECK(header->width == result.image->width() && header->height == result.image->height());
    // A caller that takes one format only refuses the other.
    FUZZ_CHECK(ImageFileReader::formatOf(bytes) == header->format);
    const auto other =
        header->format == ImageFileReader::Format::png ? ImageFileReader::Format::jpeg : ImageFileReader::Format::png;
    FUZZ_CHECK(ImageFileReader::decode(bytes, limits, other).failure == ImageFileReader::Failure::unknownFormat);
    return 0;
}
