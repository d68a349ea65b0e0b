// Image layers at their picture's size with opacity applied, and picture
// files decoded only after their header passed the size limits.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <vector>

#include "kit/media/ImageFileReader.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/render/OverlayRendering.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Set together with the file's globals, before the first test draws or decodes.
[[maybe_unused]] const bool imageDrawingConfigured = (test::configureConstantsForTests(), true);

// Opaque: red rising to the right, blue to the bottom.
Image gradient(int width, int height) {
    auto image = Image::create(width, height);
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are found through bytesPerRow, not width * 4, so the fill stays right if rows
            // are padded.
            std::uint8_t* p = image->mutablePixels() + y * image->bytesPerRow() + x * 4;
            // Integer division by the full width: at width 400, x = 300 gives 191 and the last
            // column gives 254, so 255 is not reached. Being opaque, the pixels are the same
            // premultiplied or straight.
            p[0] = static_cast<std::uint8_t>(x * 255 / width), p[1] = 40;
            p[2] = static_cast<std::uint8_t>(y * 255 / height), p[3] = 255;
        }
    return *image;
}

// Compresses in memory with libjpeg. JPEG has no alpha, so only opaque pictures come back
// unchanged in that channel. The standard error manager ends the process on a fatal error, so no
// failure is returned.
std::vector<std::uint8_t> jpegOf(const Image& image) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer makes the library allocate the buffer and grow it as needed.
    // Pointer and size are final only after jpeg_finish_compress, and the caller has to free the
    // memory.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    // Reads the input colour space, so that must be set before, and overwrites the compression
    // settings, so the quality must come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library takes non-const rows but only reads them. jpeg_write_scanlines advances
        // next_scanline, which is why the loop has no counter of its own.
        JSAMPROW row = const_cast<std::uint8_t*>(image.pixels()) + info.next_scanline * image.bytesPerRow();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.size()}; }

// The drawing keeps the picture's pixel size whatever box the layer has, and opacity scales all
// four channels alike.
TEST(OverlayImageDrawingTest, PictureKeepsItsSizeAndOpacityScalesPremultipliedPixels) {
    OverlayImage layer;
    EXPECT_FALSE(renderToImage(layer)) << "no picture loaded";

    const auto picture = std::make_shared<const Image>(gradient(400, 300));
    layer.setImage(picture);
    // A box of 0.8 by 1.7, far from the picture's 4:3, would distort the result if the position
    // had an influence on it.
    layer.update([](OverlayImage::Content& c) { c.position = Quad{{-1, -1}, {-0.2, -1}, {-1, 0.7}, {-0.2, 0.7}}; });
    auto full = renderToImage(layer);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), (Size<std::int64_t>{400, 300}));
    // Equal addresses, not just equal bytes: at full opacity no copy is made.
    EXPECT_EQ(full->pixels(), picture->pixels()) << "full opacity shares the picture";

    struct Case {
        std::optional<double> opacity;
        unsigned alpha;
    } cases[] = {{0.5, 128}, {0.0, 0}, {1.7, 255}, {-3.0, 0}, {std::nullopt, 255}};
    // Opacity is clamped to 0..1 before use: 1.7 counts as 1, -3.0 as 0, and an absent value as
    // fully opaque.
    for (const auto& c : cases) {
        layer.update([&](OverlayImage::Content& content) { content.opacity = c.opacity; });
        auto drawn = renderToImage(layer);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->size(), picture->size());
        for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {200, 150}, {399, 299}}) {
            const auto in = picture->pixel(x, y);
            const auto out = drawn->pixel(x, y);
            EXPECT_EQ(out[3], c.alpha) << c.opacity.value_or(-1);
            // For example, red at x = 200 is 127; at alpha 128 it should be 127 * 128 / 255, about
            // 63.7, so 63 and 64 both pass.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], in[i] * c.alpha / 255.0, 1.0);
        }
    }
}

TEST(OverlayImageDrawingTest, PngAndJpegFilesDecodeAtTheirSize) {
    const Image picture = gradient(400, 300);
    test::TempDir dir;
    std::ofstream(dir / "p.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(pngData(picture).data()),
               static_cast<std::streamsize>(pngData(picture).size()));
    const auto jpeg = jpegOf(picture);
    std::ofstream(dir / "p.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));

    for (const char* name : {"p.png", "p.jpg"}) {
        auto result = ImageFileReader::read(dir / name);
        ASSERT_TRUE(result.image) << name << ": " << result.message;
        EXPECT_EQ(result.image->size(), (Size<std::int64_t>{400, 300})) << name;
        // The source pixel here is red 191, green 40, blue 127. The margin of 6 is for JPEG, which
        // is lossy; PNG has to meet the same bound.
        const auto p = result.image->pixel(300, 150), q = picture.pixel(300, 150);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], q[i], 6) << name;
    }
    EXPECT_EQ(ImageFileReader::read(dir / "missing.png").failure, ImageFileReader::Failure::unreadable);
    // The signature of a real image format, but one the reader does not accept, so the failure
    // must name the format and not damage.
    const std::vector<std::uint8_t> text{'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(ImageFileReader::decode(text, {}).failure, ImageFileReader::Failure::unknownFormat);
}

// Writes one PNG chunk: length, type, data and checksum, with numbers most significant byte first.
// A length of 20000, for instance, would become 00 00 4E 20.
void appendChunk(std::vector<std::uint8_t>& bytes, const char* type, const std::vector<std::uint8_t>& data) {
    for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        // Bitwise CRC-32. Subtracting the low bit from zero gives a mask of all ones or all zeros,
        // so the polynomial is applied only when that bit was set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// A PNG whose header claims 20000x20000 pixels and whose pixel data is
// empty: refusing it as too large (not as damaged) shows the refusal comes
// from the header, before any decoding.
std::vector<std::uint8_t> hugePngHeader() {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t side : {20000u, 20000u})
        for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<std::uint8_t>(side >> shift));
    // Bit depth 8 and colour type 6, which is RGBA, then the default compression and filter
    // methods and no interlacing. With a valid header, size is the only thing left to object to.
    for (std::uint8_t b : {8, 6, 0, 0, 0}) header.push_back(b);
    appendChunk(bytes, "IHDR", header);
    appendChunk(bytes, "IDAT", {});
    return bytes;
}

TEST(OverlayImageDrawingTest, OversizedPicturesAreRefusedBeforeDecoding) {
    const auto huge = hugePngHeader();
    const auto header = ImageFileReader::readHeader(huge);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 20000);
    auto refused = ImageFileReader::decode(huge, {});
    EXPECT_FALSE(refused.image);
    EXPECT_EQ(refused.failure, ImageFileReader::Failure::tooLarge) << refused.message;

    // Within the side limit but beyond the pixel budget, both formats.
    const Image picture = gradient(400, 300);
    // The budget is 119,600 pixels and the picture has 120,000, exactly one row too many. Decoding
    // the same bytes with default limits shows that nothing else is wrong with them.
    const ImageFileReader::Limits small{.maxFileBytes = 1 << 20, .maxPixels = 400 * 299};
    for (const auto& bytes : {bytesOf(pngData(picture)), jpegOf(picture)}) {
        EXPECT_EQ(ImageFileReader::decode(bytes, small).failure, ImageFileReader::Failure::tooLarge);
        EXPECT_TRUE(ImageFileReader::decode(bytes, {}).image);
    }
    // The pixel limit is generous here, so the refusal can only come from the file being longer
    // than 100 bytes.
    const ImageFileReader::Limits tinyFile{.maxFileBytes = 100, .maxPixels = 1 << 20};
    EXPECT_EQ(ImageFileReader::decode(bytesOf(pngData(picture)), tinyFile).failure, ImageFileReader::Failure::tooLarge);
}

TEST(OverlayImageDrawingTest, DamagedFilesAreRefusedWithoutHarm) {
    const Image picture = gradient(64, 48);
    for (auto bytes : {bytesOf(pngData(picture)), jpegOf(picture)}) {
        // Cut short at every length up to the header and in steps beyond,
        // and with bytes flipped: never a crash, an image only at full size.
        for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 97) {
            const std::span<const std::uint8_t> part(bytes.data(), cut);
            auto result = ImageFileReader::decode(part, {});
            // A decoder may refuse a cut file or return what it could read; both are accepted, as
            // long as the image is not smaller than the header promised.
            if (result.image) {
                EXPECT_EQ(result.image->size(), picture.size());
            }
        }
        // A fixed seed and a simple generator make every run damage the same bytes, so a failure
        // can be repeated.
        std::uint32_t state = 12345;
        for (int round = 0; round < 200; ++round) {
            auto mutated = bytes;
            for (int n = 0; n < 4; ++n) {
                state = state * 1664525u + 1013904223u;
                // The remainder picks the byte and the top eight bits of the state are the pattern
                // flipped into it.
                mutated[state % mutated.size()] ^= static_cast<std::uint8_t>(state >> 24);
            }
            auto result = ImageFileReader::decode(mutated, {});
            if (result.image) {
                // The damage may hit the header's dimensions, so the size cannot be compared with
                // the original; it only has to stay within 1,048,576 pixels.
                EXPECT_LE(result.image->width() * result.image->height(), 1 << 20);
            }
        }
    }
}

}  // namespace
}  // namespace sorven
