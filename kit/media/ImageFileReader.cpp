#include "kit/media/ImageFileReader.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace sorven {
namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPNG(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, pngSignature);
}
bool isJPEG(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// libjpeg reports errors by a long jump; nothing with a destructor lives
// between the jump buffer and the calls that may jump.
struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;

    ~JpegJob() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

void jpegFailed(j_common_ptr info) {
    auto* job = reinterpret_cast<JpegJob*>(info->client_data);
    info->err->format_message(info, job->message);
    std::longjmp(job->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

bool jpegBegin(JpegJob& job, const std::uint8_t* bytes, std::size_t size) {
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpegFailed;
    job.errors.emit_message = jpegQuiet;
    job.info.client_data = &job;
    if (setjmp(job.jump)) return false;
    jpeg_create_decompress(&job.info);
    job.created = true;
    jpeg_mem_src(&job.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&job.info, TRUE);
    return true;
}

bool jpegDecompress(JpegJob& job, std::uint8_t* pixels, std::size_t bytesPerRow) {
    if (setjmp(job.jump)) return false;
    job.info.out_color_space = JCS_EXT_RGBA;  // opaque, so premultiplied as it is
    jpeg_start_decompress(&job.info);
    while (job.info.output_scanline < job.info.output_height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(job.info.output_scanline) * bytesPerRow;
        jpeg_read_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_decompress(&job.info);
    return true;
}

ImageFileReader::Result failed(ImageFileReader::Failure failure, std::string message) {
    return {std::nullopt, failure, std::move(message)};
}

ImageFileReader::Result decodePNG(std::span<const std::uint8_t> bytes, const ImageFileReader::Limits& limits) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        std::string message = std::string("damaged PNG: ") + png.message;
        png_image_free(&png);
        return failed(ImageFileReader::Failure::damaged, message);
    }
    const auto width = png.width, height = png.height;
    if (width == 0 || height == 0 || width > static_cast<png_uint_32>(Image::maxDimension) ||
        height > static_cast<png_uint_32>(Image::maxDimension) ||
        std::size_t{width} * std::size_t{height} > limits.maxPixels) {
        png_image_free(&png);
        return failed(ImageFileReader::Failure::tooLarge, "picture of " + std::to_string(width) + "x" +
                                                              std::to_string(height) + " pixels is beyond the limit");
    }
    png.format = PNG_FORMAT_RGBA;
    auto image = Image::create(static_cast<int>(width), static_cast<int>(height));
    if (!image || !png_image_finish_read(&png, nullptr, image->mutablePixels(),
                                         static_cast<png_int_32>(image->bytesPerRow()), nullptr)) {
        std::string message = std::string("damaged PNG: ") + png.message;
        png_image_free(&png);
        return failed(ImageFileReader::Failure::damaged, message);
    }
    // PNG stores straight alpha.
    for (int y = 0; y < image->height(); ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < image->width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha + 127) / 255);
        }
    }
    return {std::move(image), std::nullopt, {}};
}

ImageFileReader::Result decodeJPEG(std::span<const std::uint8_t> bytes, const ImageFileReader::Limits& limits) {
    JpegJob job;
    if (!jpegBegin(job, bytes.data(), bytes.size()))
        return failed(ImageFileReader::Failure::damaged, std::string("damaged JPEG: ") + job.message);
    const auto width = job.info.image_width, height = job.info.image_height;
    if (width == 0 || height == 0 || width > static_cast<JDIMENSION>(Image::maxDimension) ||
        height > static_cast<JDIMENSION>(Image::maxDimension) ||
        std::size_t{width} * std::size_t{height} > limits.maxPixels) {
        return failed(ImageFileReader::Failure::tooLarge, "picture of " + std::to_string(width) + "x" +
                                                              std::to_string(height) + " pixels is beyond the limit");
    }
    auto image = Image::create(static_cast<int>(width), static_cast<int>(height));
    if (!image) return failed(ImageFileReader::Failure::damaged, "no memory for the picture");
    if (!jpegDecompress(job, image->mutablePixels(), image->bytesPerRow()))
        return failed(ImageFileReader::Failure::damaged, std::string("damaged JPEG: ") + job.message);
    return {std::move(image), std::nullopt, {}};
}

}  // namespace

std::optional<ImageFileReader::Format> ImageFileReader::formatOf(std::span<const std::uint8_t> bytes) {
    if (isPNG(bytes)) return Format::png;
    if (isJPEG(bytes)) return Format::jpeg;
    return std::nullopt;
}

std::optional<ImageFileReader::Header> ImageFileReader::readHeader(std::span<const std::uint8_t> bytes) {
    if (isPNG(bytes)) {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        std::optional<Header> header;
        if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
            header = Header{Format::png, static_cast<int>(std::min<png_uint_32>(png.width, INT32_MAX)),
                            static_cast<int>(std::min<png_uint_32>(png.height, INT32_MAX))};
        png_image_free(&png);
        return header;
    }
    if (isJPEG(bytes)) {
        JpegJob job;
        if (!jpegBegin(job, bytes.data(), bytes.size())) return std::nullopt;
        return Header{Format::jpeg, static_cast<int>(job.info.image_width), static_cast<int>(job.info.image_height)};
    }
    return std::nullopt;
}

ImageFileReader::Result ImageFileReader::decode(std::span<const std::uint8_t> bytes, const Limits& limits,
                                                std::optional<Format> only) {
    if (bytes.size() > limits.maxFileBytes) return failed(Failure::tooLarge, "file beyond the size limit");
    const auto format = formatOf(bytes);
    if (!format) return failed(Failure::unknownFormat, bytes.empty() ? "empty file" : "neither PNG nor JPEG");
    if (only && *only != *format)
        return failed(Failure::unknownFormat, *only == Format::png ? "not a PNG" : "not a JPEG");
    return *format == Format::png ? decodePNG(bytes, limits) : decodeJPEG(bytes, limits);
}

ImageFileReader::Result ImageFileReader::read(const std::filesystem::path& file, const Limits& limits,
                                              std::optional<Format> only) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return {std::nullopt, Failure::unreadable, file.string() + ": " + error.message()};
    if (size > limits.maxFileBytes) return failed(Failure::tooLarge, file.string() + ": file beyond the size limit");
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return {std::nullopt, Failure::unreadable, file.string() + ": cannot be read"};
    auto result = decode(bytes, limits, only);
    if (!result.image) result.message = file.string() + ": " + result.message;
    return result;
}

}  // namespace sorven
