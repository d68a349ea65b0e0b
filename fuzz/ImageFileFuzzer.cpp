// Picture files as scene packs bring them: any bytes. They are refused or
// decoded into a picture no larger than the limits allow, whose size is the
// one its header announced.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/scenes/render/ImageFile.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        static EnvironmentConstants constants;
        Constants::configureOnce(constants);
        return true;
    }();
    (void)configured;
    const std::span<const std::uint8_t> bytes(data, size);
    const ImageFile::Limits limits{.maxFileBytes = 1 << 20, .maxPixels = 1 << 22};
    const auto result = ImageFile::decode(bytes, limits);
    FUZZ_CHECK(result.image.has_value() != result.failure.has_value());
    if (!result.image) return 0;
    const auto header = ImageFile::readHeader(bytes);
    FUZZ_CHECK(header);
    FUZZ_CHECK(header->width == result.image->width() && header->height == result.image->height());
    FUZZ_CHECK(static_cast<std::size_t>(result.image->width()) * result.image->height() <= limits.maxPixels);
    return 0;
}
