// PNG snapshots of pixel buffers (the composed frame, thumbnails), written
// with libpng. The file is replaced atomically: the picture goes to a
// temporary file beside it, is flushed to disk and renamed over the target,
// so a reader never sees half a picture. Stateless; any thread.
#pragma once

#include <filesystem>
#include <system_error>

#include "kit/media/ByteBuffer.h"
#include "kit/media/Image.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

enum class WriteToPNGFileError {
    failedToCreateCGImage = 1,  // the buffer's format or memory gives no picture
    failedToGetPNGData,         // the encoder refused the picture
};

const std::error_category& writeToPNGFileErrorCategory();
inline std::error_code make_error_code(WriteToPNGFileError error) {
    return {static_cast<int>(error), writeToPNGFileErrorCategory()};
}

// The picture as PNG bytes (8-bit RGBA, straight alpha); empty when the
// encoder fails.
ByteBuffer pngData(const Image& image);

// Writes the buffer's picture ('BGRA', 32-bit ARGB or a YCbCr format) as a
// PNG file of its width and height. An empty error on success; otherwise a
// WriteToPNGFileError or the file system's error, and the target is left as
// it was.
std::error_code writeToPNGFile(const PixelBuffer& pixelBuffer, const std::filesystem::path& file);

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::WriteToPNGFileError> : std::true_type {};
