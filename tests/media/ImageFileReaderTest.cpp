// The shared picture-file reader as its callers use it: a caller that takes
// one format refuses the other before decoding, whether it hands over bytes
// or a file, and the file's size is checked against the caller's limit
// before it is read. Damaged files give nothing, a small file announcing a
// large picture costs no more than it delivers, and pictures asked for
// smaller are decoded reduced.
#include <gtest/gtest.h>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "kit/media/ImageFileReader.h"
#include "kit/media/PixelBufferPng.h"
#include "support/PeakResident.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using Format = ImageFileReader::Format;
using Failure = ImageFileReader::Failure;

// Each colour byte is its own offset, so pixel 1 is (4, 5, 6, 255), and the alpha bytes are 255.
// An opaque picture has the same straight and premultiplied values.
Image opaqueSquare() {
    auto image = Image::create(8, 8);
    EXPECT_TRUE(image);
    for (std::size_t i = 0; i < image->bytesPerRow() * 8; ++i)
        image->mutablePixels()[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i);
    return *image;
}

using RowFill = std::function<void(int y, std::uint8_t* row)>;

struct JpegSpec {
    int width = 0;
    int height = 0;
    int components = 4;  // 4: RGBA rows (stored as colour); 1: grey rows
    bool progressive = false;
};

// Encodes in memory with libjpeg, asking fill for one row at a time. The library allocates the
// output with malloc and updates out and size as it finishes, so the bytes are copied after
// jpeg_finish_compress and released with std::free.
std::vector<std::uint8_t> jpegOf(const JpegSpec& spec, const RowFill& fill) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Set before jpeg_create_compress, which may already report an error through it. The standard
    // handler prints the message and exits the process, so a failure here does not come back as an
    // empty file.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(spec.width);
    info.image_height = static_cast<JDIMENSION>(spec.height);
    info.input_components = spec.components;
    info.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_EXT_RGBA;
    // The defaults choose the file's colour space from in_color_space, so that must be set first.
    // They also clear the scan script, so the quality and the progressive setting come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    if (spec.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(spec.width) * spec.components);
    while (info.next_scanline < info.image_height) {
        fill(static_cast<int>(info.next_scanline), row.data());
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<std::uint8_t> jpegOf(const Image& image, bool progressive = false) {
    // The copy length is the image's stride while the row buffer holds width * 4 bytes, so this
    // depends on images whose rows have no padding.
    return jpegOf({image.width(), image.height(), 4, progressive}, [&](int y, std::uint8_t* row) {
        std::memcpy(row, image.pixels() + static_cast<std::size_t>(y) * image.bytesPerRow(), image.bytesPerRow());
    });
}

struct PngSpec {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    // Alpha by palette index; entries beyond its length are opaque, by the PNG rules.
    std::vector<png_byte> paletteAlpha;
};

// libpng calls this for each piece of output it has ready. The io pointer is the vector that pngOf
// handed to png_set_write_fn.
void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// Rows in the file's own layout (packed bits, big-endian 16-bit samples).
std::vector<std::uint8_t> pngOf(const PngSpec& spec, const RowFill& fill) {
    std::vector<std::uint8_t> bytes;
    // No error callbacks and no setjmp: an error inside libpng, such as a bit depth the colour
    // type does not allow, aborts the process.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendPngBytes, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_write_info writes both chunks, so they are set before it. The alpha table goes with the
    // palette, and libpng places it after PLTE in the file.
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    // libpng works out the packed row length from the header: 7680 pixels of 1 bit make 960 bytes,
    // 2 pixels of 16-bit RGB make 12.
    std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
    // Adam7 takes seven passes, and libpng wants the full row in each and picks out the pixels
    // that belong to the pass. fill is thus called seven times per row and must give the same
    // bytes for the same y.
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < spec.height; ++y) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<std::uint8_t> pngOf(const Image& image, bool interlaced = false) {
    // Opaque pictures only: the file's alpha is straight, the image's premultiplied.
    return pngOf({image.width(), image.height(), PNG_COLOR_TYPE_RGB_ALPHA, 8, interlaced, {}, {}},
                 [&](int y, std::uint8_t* row) {
                     std::memcpy(row, image.pixels() + static_cast<std::size_t>(y) * image.bytesPerRow(),
                                 image.bytesPerRow());
                 });
}

// Opaque: red rising to the right, blue to the bottom. A busy picture has
// detail everywhere, so every part of the file carries picture data; a
// smooth one reduces alike whichever good way it is reduced.
Image opaquePicture(int width, int height, bool busy) {
    auto image = Image::create(width, height);
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow() + x * 4;
            // Red and blue stop just short of 255: at width 400 the last column has 399 * 255 /
            // 400 = 254. The busy green moves by 7 per column and 13 per row, wrapping at 256,
            // which keeps neighbouring pixels different.
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = busy ? static_cast<std::uint8_t>((x * 7 + y * 13) % 256) : 90;
            p[2] = static_cast<std::uint8_t>(y * 255 / height);
            p[3] = 255;
        }
    return *image;
}

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

using test::PeakResidentGrowth;

TEST(ImageFileReaderTest, ACallerTakingOneFormatRefusesTheOtherFromBytesAndFiles) {
    const Image picture = opaqueSquare();
    const ByteBuffer png = pngData(picture);
    const std::vector<std::uint8_t> pngBytes(png.data(), png.data() + png.size());
    const std::vector<std::uint8_t> jpegBytes = jpegOf(picture);
    test::TempDir dir;
    struct Case {
        const char* name;
        // A reference, so the two vectors above must outlive the table.
        const std::vector<std::uint8_t>& bytes;
        Format format;
    } cases[] = {{"p.png", pngBytes, Format::png}, {"p.jpg", jpegBytes, Format::jpeg}};
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before read opens it.
        std::ofstream(dir / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(ImageFileReader::formatOf(c.bytes), c.format) << c.name;
        // With no format named, both kinds are accepted. With one named, the other kind must fail
        // as unknownFormat, not as damaged, and decode and read must agree on it.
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
    // Empty input carries no signature, so it counts as an unknown format.
    EXPECT_EQ(ImageFileReader::decode({}, {}).failure, Failure::unknownFormat);
}

TEST(ImageFileReaderTest, APictureMissingAnyOfItsDataGivesNothing) {
    const Image picture = opaquePicture(320, 240, true);
    struct Source {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // An end-of-image marker is 2 bytes; an IEND chunk is 12: length, type and checksum of 4
        // bytes each, with no data. The corruption below also uses the 2 to tell JPEG from PNG.
        std::size_t endMarker;  // bytes of the final marker or chunk
    } sources[] = {{"baseline JPEG", jpegOf(picture), 2},
                   {"progressive JPEG", jpegOf(picture, true), 2},
                   {"PNG", pngOf(picture), 12},
                   {"interlaced PNG", pngOf(picture, true), 12}};
    for (const auto& source : sources) {
        // The intact file must decode first, or the failures below would prove nothing about the
        // damage.
        ASSERT_TRUE(ImageFileReader::decode(source.bytes, {}).image) << source.name;
        const std::size_t middle = source.bytes.size() * 2 / 3;
        auto corrupt = source.bytes;
        // JPEG: an end marker inside the scan; PNG: a flipped bit, which the chunk's checksum tells.
        if (source.endMarker == 2)
            corrupt[middle] = 0xFF, corrupt[middle + 1] = 0xD9;
        else
            corrupt[middle] ^= 0x10;
        // In the second damage the picture's data is complete and just the end of the file is
        // gone. It still counts as damaged: having the pixels is not enough without the marker
        // that closes the file.
        const struct {
            const char* what;
            std::vector<std::uint8_t> bytes;
        } damages[] = {{"cut inside its compressed data", cut(source.bytes, middle)},
                       {"cut before its end marker", cut(source.bytes, source.bytes.size() - source.endMarker)},
                       {"corrupt in its compressed data", corrupt}};
        for (const auto& damage : damages) {
            const auto result = ImageFileReader::decode(damage.bytes, {});
            EXPECT_FALSE(result.image) << source.name << " " << damage.what;
            EXPECT_EQ(result.failure, Failure::damaged) << source.name << " " << damage.what << ": " << result.message;
        }
    }
}

TEST(ImageFileReaderTest, ASmallFileAnnouncingALargePictureIsRefusedWithoutThePictureInMemory) {
    // A flat 7680x4320 picture: a small file, and a legitimate one. Cut
    // short, it still announces a picture of 127 MiB.
    constexpr int width = 7680, height = 4320;
    // The fills give rows as the encoders take them: a byte per pixel for grey, and for 1 bit a
    // byte per eight pixels, 0xAA being white and black in turn.
    const RowFill grey = [](int, std::uint8_t* row) { std::memset(row, 0x80, width); };
    const RowFill bits = [](int, std::uint8_t* row) { std::memset(row, 0xAA, width / 8); };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool decodedReduced;  // a progressive JPEG and an interlaced PNG are read whole
    } sources[] = {
        {"baseline JPEG", jpegOf({width, height, 1, false}, grey), true},
        {"progressive JPEG", jpegOf({width, height, 1, true}, grey), false},
        {"PNG", pngOf({width, height, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}}, bits), true},
        {"interlaced PNG", pngOf({width, height, PNG_COLOR_TYPE_GRAY, 1, true, {}, {}}, bits), false},
    };
    for (const auto& source : sources) {
        // Makes sure that cutting at 693 bytes below really drops picture data.
        ASSERT_GT(source.bytes.size(), 2000u) << source.name;
        const auto bomb = cut(source.bytes, 693);
        {
            const PeakResidentGrowth growth;
            const auto refused = ImageFileReader::decode(bomb, {});
            EXPECT_EQ(refused.failure, Failure::damaged) << source.name << ": " << refused.message;
            // The bound is far below the 127 MiB of the announced picture, so a decoder that
            // filled it before noticing the short data would fail here.
            EXPECT_LT(growth.mebibytes(), 24 + PeakResidentGrowth::sanitizerRoomMiB) << source.name;
        }
        if (!source.decodedReduced) continue;
        // Whole, and asked for at most the stream's size, it is never held in full.
        const PeakResidentGrowth growth;
        const auto reduced = ImageFileReader::decode(source.bytes, {}, std::nullopt, Size<double>{1920, 1080});
        ASSERT_TRUE(reduced.image) << source.name << ": " << reduced.message;
        EXPECT_EQ(reduced.image->size(), (Size<std::int64_t>{1920, 1080})) << source.name;
        // 1920x1080 in RGBA is 7.9 MiB, so 48 leaves room for the result and for working rows but
        // not for the 127 MiB original.
        EXPECT_LT(growth.mebibytes(), 48 + PeakResidentGrowth::sanitizerRoomMiB) << source.name;
    }
}

TEST(ImageFileReaderTest, APictureAskedForSmallerComesOutAsTheFullPictureReduced) {
    const Image picture = opaquePicture(400, 300, false);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } sources[] = {{"PNG", pngOf(picture)},
                   {"interlaced PNG", pngOf(picture, true)},
                   {"JPEG", jpegOf(picture)},
                   {"progressive JPEG", jpegOf(picture, true)}};
    // A quarter on both sides; narrower alone; fractions, which are cut to 399x20; the picture's
    // own size; and a larger one, which leaves it at 400x300.
    const Size<double> sizes[] = {{100, 75}, {133, 300}, {399.7, 20.2}, {400, 300}, {1000, 1000}};
    for (const auto& source : sources) {
        const auto full = ImageFileReader::decode(source.bytes, {});
        ASSERT_TRUE(full.image) << source.name;
        for (const auto maxSize : sizes) {
            const auto reduced = ImageFileReader::decode(source.bytes, {}, std::nullopt, maxSize);
            // The expectation starts from the reader's own full decode, so JPEG loss is on both
            // sides and the tolerance of 6 covers the differing ways of reducing.
            const auto expected = full.image->pixelRepresentation(maxSize);
            ASSERT_TRUE(reduced.image && expected) << source.name << " " << maxSize.width << "x" << maxSize.height;
            ASSERT_EQ(reduced.image->size(), expected->size()) << source.name;
            for (int y = 0; y < expected->height(); y += 7)
                for (int x = 0; x < expected->width(); x += 7)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(reduced.image->pixel(x, y)[c], expected->pixel(x, y)[c], 6)
                            << source.name << " " << maxSize.width << "x" << maxSize.height << " at " << x << "," << y;
        }
        // Checked apart from the sizes above because pixelRepresentation gives nothing for a zero
        // side, while the reader brings the picture down to one pixel.
        const auto tiny = ImageFileReader::decode(source.bytes, {}, std::nullopt, Size<double>{0, 0});
        ASSERT_TRUE(tiny.image) << source.name;
        EXPECT_EQ(tiny.image->size(), (Size<std::int64_t>{1, 1})) << source.name;
    }
}

TEST(ImageFileReaderTest, EveryKindOfPngComesOutAsPremultipliedRgba) {
    using Pixel = std::array<std::uint8_t, 4>;
    // Expected values are premultiplied, colour * alpha / 255: grey 200 at alpha 128 gives 100.4,
    // so 100; palette entry 1, blue at alpha 128, gives 128. In the 1-bit row 0x50 is 0101 0000,
    // black then white.
    const struct {
        const char* name;
        PngSpec spec;
        RowFill fill;
        Pixel first, second;  // the two left pixels of a row
    } cases[] = {
        {"grey, 1 bit",
         {4, 2, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}},
         [](int, std::uint8_t* row) { row[0] = 0x50; },
         Pixel{0, 0, 0, 255},
         Pixel{255, 255, 255, 255}},
        {"grey with alpha",
         {2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}},
         [](int, std::uint8_t* row) { row[0] = 200, row[1] = 128, row[2] = 10, row[3] = 255; },
         Pixel{100, 100, 100, 128},
         Pixel{10, 10, 10, 255}},
        {"palette with transparency",
         {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {{255, 0, 0}, {0, 0, 255}}, {255, 128}},
         [](int, std::uint8_t* row) { row[0] = 1, row[1] = 0; },
         Pixel{0, 0, 128, 128},
         Pixel{255, 0, 0, 255}},
        {"colour, 16 bits",
         {2, 2, PNG_COLOR_TYPE_RGB, 16, false, {}, {}},
         [](int, std::uint8_t* row) {
             // Two pixels of three big-endian samples. 0x8000 becomes 128 in 8 bits; the full and
             // zero samples become 255 and 0.
             const std::uint8_t samples[] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
             std::memcpy(row, samples, sizeof samples);
         },
         Pixel{255, 128, 0, 255},
         Pixel{0, 0, 255, 255}},
        {"colour with straight alpha",
         {2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}},
         [](int, std::uint8_t* row) {
             // Red at alpha 64 becomes 64. The second pixel has full green at alpha 0, which must
             // vanish: a premultiplied colour cannot exceed its alpha.
             const std::uint8_t samples[] = {255, 0, 0, 64, 0, 255, 0, 0};
             std::memcpy(row, samples, sizeof samples);
         },
         Pixel{64, 0, 0, 64},
         Pixel{0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (bool interlaced : {false, true}) {
            auto spec = c.spec;
            spec.interlaced = interlaced;
            const auto result = ImageFileReader::decode(pngOf(spec, c.fill), {});
            ASSERT_TRUE(result.image) << c.name << ": " << result.message;
            EXPECT_EQ(result.image->size(), (Size<std::int64_t>{spec.width, spec.height})) << c.name;
            // The fills ignore y, so these two pixels are the same in all rows.
            for (int y = 0; y < spec.height; ++y) {
                EXPECT_EQ(result.image->pixel(0, y), c.first) << c.name << (interlaced ? " interlaced" : "");
                EXPECT_EQ(result.image->pixel(1, y), c.second) << c.name << (interlaced ? " interlaced" : "");
            }
        }
    }
}

// The frame header's size rewritten: the file holds only its own small picture.
std::vector<std::uint8_t> announcing(std::vector<std::uint8_t> bytes, int width, int height) {
    // Starts after the 2-byte start marker and looks for a frame header, FF C0 for baseline or FF
    // C2 for progressive. Behind the marker come 2 bytes of length and 1 of precision, then height
    // at offset 5 and width at 7, high byte first: 16000 is 3E 80.
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
        if (bytes[at] != 0xFF || (bytes[at + 1] != 0xC0 && bytes[at + 1] != 0xC2)) continue;
        bytes[at + 5] = static_cast<std::uint8_t>(height >> 8), bytes[at + 6] = static_cast<std::uint8_t>(height);
        bytes[at + 7] = static_cast<std::uint8_t>(width >> 8), bytes[at + 8] = static_cast<std::uint8_t>(width);
        return bytes;
    }
    // Fails the calling test and hands the bytes back unchanged.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// A progressive JPEG keeps every coefficient of the picture until its last
// scan: that memory, not only the picture's, is within the limits, and is
// refused before it is taken. A baseline JPEG needs a few rows of it only.
TEST(ImageFileReaderTest, AProgressiveJpegIsBoundedByTheCoefficientsItsDecoderKeeps) {
    const Image picture = opaquePicture(1024, 1024, true);
    // Colour at 4:2:0: 2 MiB of luma coefficients and 1 MiB of chroma.
    const ImageFileReader::Limits tight{.maxDecoderBytes = std::size_t{2} << 20};
    const auto progressive = jpegOf(picture, true);
    EXPECT_TRUE(ImageFileReader::decode(progressive, {}).image);
    // Coefficients take 2 bytes each, 1024 * 1024 for luma and 2 * 512 * 512 for chroma: 3 MiB
    // against the 2 allowed.
    const auto refused = ImageFileReader::decode(progressive, tight);
    EXPECT_EQ(refused.failure, Failure::tooLarge) << refused.message;
    // tooLarge has several causes; the message shows that the coefficients were the one that
    // applied.
    EXPECT_NE(refused.message.find("coefficients"), std::string::npos) << refused.message;
    EXPECT_TRUE(ImageFileReader::decode(jpegOf(picture, false), tight).image);

    // A few kilobytes announcing 16000x16000 within a pixel limit that
    // allows it: 768 MiB of coefficients are refused, not reserved.
    const auto bomb = announcing(jpegOf(opaquePicture(64, 64, true), true), 16000, 16000);
    ASSERT_LT(bomb.size(), 8000u);
    // The limit equals the announced 256,000,000 pixels, so the pixel check lets the picture
    // through and the coefficients are what it fails on.
    const ImageFileReader::Limits manyPixels{.maxPixels = std::size_t{16000} * 16000};
    const PeakResidentGrowth growth;
    // Asked for whole and reduced: the coefficients are kept for the full picture either way, so
    // the result is the same.
    for (const auto& maxSize : {std::optional<Size<double>>{}, std::optional(Size<double>{1920, 1080})}) {
        const auto result = ImageFileReader::decode(bomb, manyPixels, std::nullopt, maxSize);
        EXPECT_EQ(result.failure, Failure::tooLarge) << result.message;
    }
    EXPECT_LT(growth.mebibytes(), 16 + PeakResidentGrowth::sanitizerRoomMiB);
}

// Pixels bound a picture, not its sides: a long strip asked for smaller is
// read row by row; only one kept whole must fit an Image.
TEST(ImageFileReaderTest, ALongStripIsBoundedByItsPixelsWhenAskedForSmaller) {
    constexpr int width = 20000, height = 100;
    const RowFill bits = [](int, std::uint8_t* row) { std::memset(row, 0xAA, width / 8); };
    const RowFill grey = [](int, std::uint8_t* row) { std::memset(row, 0x80, width); };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool reducible;  // an interlaced PNG is held whole before it is reduced
    } sources[] = {
        {"PNG", pngOf({width, height, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}}, bits), true},
        {"interlaced PNG", pngOf({width, height, PNG_COLOR_TYPE_GRAY, 1, true, {}, {}}, bits), false},
        {"JPEG", jpegOf({width, height, 1, false}, grey), true},
        {"progressive JPEG", jpegOf({width, height, 1, true}, grey), true},
    };
    for (const auto& source : sources) {
        const auto whole = ImageFileReader::decode(source.bytes, {});
        EXPECT_EQ(whole.failure, Failure::tooLarge) << source.name << ": " << whole.message;
        const auto reduced = ImageFileReader::decode(source.bytes, {}, std::nullopt, Size<double>{1920, 1080});
        if (!source.reducible) {
            EXPECT_EQ(reduced.failure, Failure::tooLarge) << source.name << ": " << reduced.message;
            continue;
        }
        ASSERT_TRUE(reduced.image) << source.name << ": " << reduced.message;
        // The height of 100 is below 1080 and stays, while the width goes to 1920: sides are
        // capped one by one, without keeping proportions.
        EXPECT_EQ(reduced.image->size(), (Size<std::int64_t>{1920, 100})) << source.name;
        // One output pixel covers about 10.4 source pixels across. The alternating black and white
        // average to about 127.5 and the grey is 0x80, so one expected value serves both.
        EXPECT_NEAR(reduced.image->pixel(960, 50)[0], 128, 8) << source.name;
    }
}

TEST(ImageFileReaderTest, APipeInThePlaceOfAPictureIsRefusedAtOnce) {
    test::TempDir dir;
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. A reader that opened the path without looking at what it is would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const auto result = ImageFileReader::read(dir / "pipe.png");
    EXPECT_EQ(result.failure, Failure::unreadable);
    EXPECT_NE(result.message.find("named pipe"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace sorven
