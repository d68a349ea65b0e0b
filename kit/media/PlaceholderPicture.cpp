/*
 * Supplies a full-range NV12 picture for when there is no video to show. A PNG is decoded to RGBA
 * in memory and then converted; whatever goes wrong on that path comes back as an empty optional,
 * and the black frame takes over. A picture from a file keeps the file's own dimensions, so
 * callers cannot count on 1920x1080.
 */
#include "kit/media/PlaceholderPicture.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/ColorConversion.h"
#include "kit/platform/Check.h"
#include "kit/platform/Once.h"

namespace sorven {

namespace {

// Size of the black frame only. Both are even, as NV12 needs, so the chroma plane has exactly 540
// rows.
constexpr int kWidth = 1920, kHeight = 1080;
// Our own resource, but a file on disk all the same: nothing larger is read.
constexpr std::uint64_t kMaxFileBytes = 32u << 20;

// Checks run from cheap to costly: file size before libpng opens the file, dimensions before the
// pixel memory is allocated.
std::optional<PixelBuffer> readPicture(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error || bytes > kMaxFileBytes) return std::nullopt;
    png_image image;
    // libpng's simplified API needs a zeroed structure with its version set before the read
    // begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    // NV12 needs even dimensions.
    if (image.width == 0 || image.height == 0 || image.width > PixelBuffer::maxDimension ||
        image.height > PixelBuffer::maxDimension || image.width % 2 || image.height % 2) {
        // After a successful begin, libpng holds read state that an early exit has to release.
        png_image_free(&image);
        return std::nullopt;
    }
    // Must be set before PNG_IMAGE_SIZE, which works from it: four bytes per pixel, so 1920x1080
    // needs 8,294,400 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which matches the width times 4 given to the
    // conversion below.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    if (!picture) return std::nullopt;
    const PackedRGB source{rgba.data(), static_cast<std::size_t>(width) * 4, width, height, 0, 1, 2};
    if (!convertToNV12FullRange(source, *picture)) return std::nullopt;
    return picture;
}

// The last resort, so a failed allocation stops at the check instead of being reported to the
// caller.
PixelBuffer blackPicture() {
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, kWidth, kHeight);
    SORVEN_CHECK(picture);
    auto mapping = picture->lock(false);
    std::memset(picture->mutableBaseAddress(0), 0, picture->bytesPerRow(0) * kHeight);
    // 128 is neutral chroma; zero here would show as green, not black. The fill uses bytesPerRow,
    // so row padding is covered too.
    std::memset(picture->mutableBaseAddress(1), 128, picture->bytesPerRow(1) * (kHeight / 2));
    return *picture;
}

}  // namespace

PixelBuffer makePlaceholderPicture(const std::optional<std::filesystem::path>& image) {
    if (image)
        if (auto picture = readPicture(*image)) return *picture;
    // A missing path and an unreadable file end in the same message. Only the message is limited
    // to once; the black picture is built on each call that gets here.
    once(SorvenOnceToken::sorven("BeRightBackMissing"),
         [] { Log::error("BeRightBack picture missing or unreadable, showing black"); });
    return blackPicture();
}

}  // namespace sorven
