// Picture files as scene packs, overlays and textures bring them: any
// bytes. They are refused or decoded into a picture no larger than the
// limits allow, whose size and format are the ones its header announced.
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
    if (!result.image) return 0;
    const auto header = ImageFileReader::readHeader(bytes);
    FUZZ_CHECK(header);
    FUZZ_CHECK(header->width == result.image->width() && header->height == result.image->height());
    FUZZ_CHECK(static_cast<std::size_t>(result.image->width()) * result.image->height() <= limits.maxPixels);
    // A caller that takes one format only refuses the other.
    FUZZ_CHECK(ImageFileReader::formatOf(bytes) == header->format);
    const auto other =
        header->format == ImageFileReader::Format::png ? ImageFileReader::Format::jpeg : ImageFileReader::Format::png;
    FUZZ_CHECK(ImageFileReader::decode(bytes, limits, other).failure == ImageFileReader::Failure::unknownFormat);
    return 0;
}
