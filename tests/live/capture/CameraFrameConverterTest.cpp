// Camera frames made by ffmpeg (packed 4:2:2 and NV12 in video range, MJPEG
// in full range) convert to '420f' within 2 code values of ffmpeg's own
// conversion to full-range NV12; bad frames are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/live/capture/CameraFrameConverter.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// A file that cannot be opened gives an empty vector, not an error; the size check on the
// reference is what then fails the test.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Goes through the shell, so a path with spaces would be split. True only for exit status 0, which
// means a machine without ffmpeg fails the assertion around the call. The -y lets ffmpeg overwrite
// an existing output file.
bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y " + arguments).c_str()) == 0;
}

// One camera format. Raw video files have no header, so `inputOptions` has to repeat the pixel
// format and size that `make` and `width` x `height` produced; change them together.
struct Case {
    const char* name;
    CameraPixelFormat format;
    int width;
    int height;
    // ffmpeg arguments making the camera's frame from a test picture.
    const char* make;
    const char* inputOptions;  // how ffmpeg reads that frame back
    ColorRange range;
};

class CameraFrameConverterTest : public ::testing::TestWithParam<Case> {};

TEST_P(CameraFrameConverterTest, MatchesFfmpegsOwnConversion) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto frameFile = dir / "frame", referenceFile = dir / "reference.nv12";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=" + size + " -frames:v 1 " + c.make + " " + frameFile.string()));
    ASSERT_TRUE(ffmpeg(std::string(c.inputOptions) + " -i " + frameFile.string() +
                       " -vf scale=out_range=full:flags=area+accurate_rnd -pix_fmt nv12 -f rawvideo " +
                       referenceFile.string()));
    const auto data = readFile(frameFile);
    const auto reference = readFile(referenceFile);
    const std::size_t lumaBytes = static_cast<std::size_t>(c.width) * c.height;
    // NV12 is a full plane of luma and then a half-height plane of paired chroma bytes: for
    // 320x240 that is 76800 + 320 * 120 = 115200 bytes. The comparison below indexes the reference
    // by this layout, so a short file has to stop the test here.
    ASSERT_EQ(reference.size(), lumaBytes + static_cast<std::size_t>(c.width) * ((c.height + 1) / 2));

    CameraFrame frame;
    frame.format = c.format;
    frame.width = c.width;
    frame.height = c.height;
    // Packed 4:2:2 takes two bytes per pixel (640 for a width of 320), an NV12 luma row one (320).
    // A JPEG is compressed and has no rows, hence 0.
    frame.bytesPerRow = c.format == CameraPixelFormat::yuyv   ? c.width * 2
                        : c.format == CameraPixelFormat::nv12 ? c.width
                                                              : 0;
    frame.data = data;
    frame.color = {c.range, ColorMatrix::bt601};
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, c.width, c.height);
    ASSERT_TRUE(picture);
    CameraFrameConverter converter;
    std::string error;
    ASSERT_TRUE(converter.convert(frame, *picture, &error)) << error;
    // Only the range changes in the conversion: video range becomes full, while the frame's own
    // matrix is kept.
    EXPECT_EQ(picture->colorDescription(), (ColorDescription{ColorRange::full, ColorMatrix::bt601}));

    // The largest difference over both planes, so that a failure reports one number instead of
    // thousands.
    int worst = 0;
    for (int plane = 0; plane < 2; ++plane) {
        const int rows = plane == 0 ? c.height : (c.height + 1) / 2;
        const std::uint8_t* expected = reference.data() + (plane == 0 ? 0 : lumaBytes);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The picture may pad its rows, so it is stepped by its own bytesPerRow, while
                // ffmpeg's raw file is packed at exactly `width` bytes. The chroma row is as long
                // as the luma row, as it holds half as many pairs.
                const int ours = picture->baseAddress(plane)[y * picture->bytesPerRow(plane) + x];
                worst = std::max(worst, std::abs(ours - expected[y * c.width + x]));
            }
    }
    EXPECT_LE(worst, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CameraFrameConverterTest,
    ::testing::Values(Case{"yuyv", CameraPixelFormat::yuyv, 320, 240, "-pix_fmt yuyv422 -f rawvideo",
                           "-f rawvideo -pix_fmt yuyv422 -s 320x240", ColorRange::video},
                      Case{"nv12", CameraPixelFormat::nv12, 320, 240, "-pix_fmt nv12 -f rawvideo",
                           "-f rawvideo -pix_fmt nv12 -s 320x240", ColorRange::video},
                      Case{"mjpeg", CameraPixelFormat::mjpeg, 320, 240, "-c:v mjpeg -pix_fmt yuvj422p -q:v 2 -f mjpeg",
                           "-f mjpeg", ColorRange::full},
                      Case{"mjpeg420", CameraPixelFormat::mjpeg, 320, 240,
                           "-c:v mjpeg -pix_fmt yuvj420p -q:v 2 -f mjpeg", "-f mjpeg", ColorRange::full}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from a frame that would convert, 64 * 48 * 2 = 6144 bytes in rows of 128, and spoils one
// thing at a time, mending it before the next.
TEST(CameraFrameConverterRefusalTest, BadFramesAndDestinationsAreRefused) {
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 64, 48);
    ASSERT_TRUE(picture);
    std::vector<std::uint8_t> bytes(64 * 48 * 2, 0x80);
    CameraFrame frame;
    frame.width = 64;
    frame.height = 48;
    frame.bytesPerRow = 128;
    CameraFrameConverter converter;
    std::string error;

    frame.data = std::span(bytes).first(bytes.size() - 1);  // one byte short
    EXPECT_FALSE(converter.convert(frame, *picture, &error));
    frame.data = bytes;
    frame.bytesPerRow = 100;  // rows shorter than the pixels need
    EXPECT_FALSE(converter.convert(frame, *picture, &error));
    frame.bytesPerRow = 128;
    // Half the frame's width: the converter does not scale or crop to fit the destination.
    auto other = PixelBuffer::create(PixelFormat::nv12FullRange, 32, 48);
    EXPECT_FALSE(converter.convert(frame, *other, &error));
    auto bgra = PixelBuffer::create(PixelFormat::bgra, 64, 48);
    EXPECT_FALSE(converter.convert(frame, *bgra, &error));
    // The same frame with nothing spoiled converts, which shows that each refusal above came from
    // its one fault.
    EXPECT_TRUE(converter.convert(frame, *picture, &error)) << error;

    frame.format = CameraPixelFormat::mjpeg;
    frame.bytesPerRow = 0;
    const std::uint8_t notJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
    frame.data = notJpeg;
    // With no row length to check in this format, the refusal has to come from the data itself.
    EXPECT_FALSE(converter.convert(frame, *picture, &error));
}

}  // namespace
}  // namespace sorven
