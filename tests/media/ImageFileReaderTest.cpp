// The shared picture-file reader as its callers use it: a caller that takes
// one format refuses the other before decoding, whether it hands over bytes
// or a file, and the file's size is checked against the caller's limit
// before it is read.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "kit/media/ImageFileReader.h"
#include "kit/media/PixelBufferPng.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using Format = ImageFileReader::Format;
using Failure = ImageFileReader::Failure;

Image opaqueSquare() {
    auto image = Image::create(8, 8);
    EXPECT_TRUE(image);
    for (std::size_t i = 0; i < image->bytesPerRow() * 8; ++i)
        image->mutablePixels()[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i);
    return *image;
}

std::vector<std::uint8_t> jpegOf(const Image& image) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(image.pixels()) + info.next_scanline * image.bytesPerRow();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(ImageFileReaderTest, ACallerTakingOneFormatRefusesTheOtherFromBytesAndFiles) {
    const Image picture = opaqueSquare();
    const ByteBuffer png = pngData(picture);
    const std::vector<std::uint8_t> pngBytes(png.data(), png.data() + png.size());
    const std::vector<std::uint8_t> jpegBytes = jpegOf(picture);
    test::TempDir dir;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        Format format;
    } cases[] = {{"p.png", pngBytes, Format::png}, {"p.jpg", jpegBytes, Format::jpeg}};
    for (const auto& c : cases) {
        std::ofstream(dir / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(ImageFileReader::formatOf(c.bytes), c.format) << c.name;
        for (const std::optional<Format> only : {std::optional<Format>{}, {Format::png}, {Format::jpeg}}) {
            const bool accepted = !only || *only == c.format;
            const auto decoded = ImageFileReader::decode(c.bytes, {}, only);
            const auto read = ImageFileReader::read(dir / c.name, {}, only);
            for (const auto* result : {&decoded, &read}) {
                EXPECT_EQ(result->image.has_value(), accepted) << c.name << ": " << result->message;
                if (accepted) {
                    EXPECT_EQ(result->image->size(), picture.size()) << c.name;
                } else {
                    EXPECT_EQ(result->failure, Failure::unknownFormat) << c.name;
                    EXPECT_FALSE(result->message.empty()) << c.name;
                }
            }
        }
        // One byte below the file's size is beyond the limit, and says so.
        const ImageFileReader::Limits tight{.maxFileBytes = c.bytes.size() - 1};
        const auto refused = ImageFileReader::read(dir / c.name, tight);
        EXPECT_EQ(refused.failure, Failure::tooLarge) << c.name;
        EXPECT_NE(refused.message.find(c.name), std::string::npos) << refused.message;
    }
    EXPECT_EQ(ImageFileReader::decode({}, {}).failure, Failure::unknownFormat);
}

}  // namespace
}  // namespace sorven
