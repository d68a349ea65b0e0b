/*
 * Turns a pixel buffer into an image, the image into PNG bytes in memory, and only then touches
 * the disk. A picture that cannot be converted or encoded therefore fails before a file is
 * created. Errors of the first two steps use a category of their own, those of the file step carry
 * errno.
 */
#include "kit/media/PixelBufferPng.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform/Uuid.h"
#include "kit/platform/WriteAll.h"

namespace sorven {

namespace {

class WriteToPNGFileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "WriteToPNGFileError"; }
    std::string message(int value) const override {
        switch (static_cast<WriteToPNGFileError>(value)) {
            case WriteToPNGFileError::failedToCreateCGImage: return "failedToCreateCGImage";
            case WriteToPNGFileError::failedToGetPNGData: return "failedToGetPNGData";
        }
        return "WriteToPNGFileError " + std::to_string(value);
    }
};

// Must run straight after the failed call, before another one can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Temporary file beside the target, flushed, then renamed over it.
std::error_code replaceFile(const std::filesystem::path& file, const ByteBuffer& bytes) {
    const std::string temporary = file.string() + "." + makeUuidString() + ".tmp";
    // O_EXCL makes an existing file of that name an error instead of something to write into. The
    // mode is narrowed by the process's umask.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    std::error_code error;
    error = writeAll(fd, bytes.data(), bytes.size());
    if (!error && ::fsync(fd) != 0) error = lastError();
    // The descriptor is closed even after a failed write or flush, and the earlier error is the
    // one kept. A failed close counts too, since it can report a late write error.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    return error;
}

}  // namespace

const std::error_category& writeToPNGFileErrorCategory() {
    static const WriteToPNGFileErrorCategory category;
    // Error codes compare categories by address, so there has to be exactly one instance.
    return category;
}

ByteBuffer pngData(const Image& image) {
    // PNG stores colour not multiplied by alpha.
    const Image straight = image.unpremultiplied();
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(straight.width());
    description.height = static_cast<png_uint_32>(straight.height());
    description.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(straight.bytesPerRow());
    png_alloc_size_t size = 0;
    // With no memory given, this call only works out the size needed; the second one, with the
    // same arguments, does the writing.
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, straight.pixels(), stride, nullptr)) {
        png_image_free(&description);
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&description, bytes.data(), &size, 0, straight.pixels(), stride, nullptr)) {
        png_image_free(&description);
        return {};
    }
    // The second call sets `size` to the bytes actually written.
    bytes.resize(size);
    return ByteBuffer(std::move(bytes));
}

std::error_code writeToPNGFile(const PixelBuffer& pixelBuffer, const std::filesystem::path& file) {
    const auto image = Image::from(pixelBuffer);
    if (!image) return WriteToPNGFileError::failedToCreateCGImage;
    const auto bytes = pngData(*image);
    if (bytes.empty()) return WriteToPNGFileError::failedToGetPNGData;
    return replaceFile(file, bytes);
}

}  // namespace sorven
