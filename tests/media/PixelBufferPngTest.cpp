/*
 * Writes pixel buffers to PNG files and has a separate decoder read them back, so an error shared
 * by a writer and its own reader can't hide. A helper draws a four-colour picture, the writer
 * saves it, and a Python script reports the size and chosen pixels as JSON for comparison. The
 * second test checks that a write replaces the old file and that a failed one leaves the folder as
 * it was.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "kit/core/diagnostics/TimedProcess.h"
#include "kit/media/PixelBufferPng.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Size and straight RGBA of the given pixels, as an independent decoder
// (Python's pypng) reads the file.
nlohmann::json probe(const std::filesystem::path& file, const std::vector<std::string>& points) {
    std::vector<std::string> arguments{std::string(SORVEN_MEDIA_TEST_DIR) + "/png_probe.py", file.string()};
    arguments.insert(arguments.end(), points.begin(), points.end());
    // Debian's Python, whose modules pypng belongs to.
    const auto result = TimedProcess::run("/usr/bin/python3", arguments, 60s);
    // A missing result and a non-zero exit are both recorded as failures. ADD_FAILURE doesn't stop
    // the test, so the null JSON returned here is what callers can test for.
    if (!result || result->exitStatus != 0) {
        ADD_FAILURE() << "png_probe.py failed" << (result ? ": " + result->output : "");
        return {};
    }
    return nlohmann::json::parse(result->output);
}

// A 'BGRA' picture in quarters (opaque red, green, blue, and white at half
// alpha, premultiplied), with padded rows.
PixelBuffer quarters(int width, int height) {
    auto buffer = *PixelBuffer::create(PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer.mutableBaseAddress() + y * buffer.bytesPerRow() + x * 4;
            // Quarters count 0 and 1 along the top, 2 and 3 along the bottom. Halves round down:
            // at width 37 the left one covers x 0 to 17 and the right one 18 to 36.
            const int quarter = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            const std::uint8_t bgra[4][4] = {
                {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {128, 128, 128, 128}};
            std::memcpy(p, bgra[quarter], 4);
        }
    }
    return buffer;
}

TEST(PixelBufferPng, WritesAFileOtherDecodersReadWithItsSizeAndColours) {
    test::TempDir folder;
    const auto file = folder / "snapshot.png";
    // The writer returns an error, so false means success.
    ASSERT_FALSE(writeToPNGFile(quarters(37, 20), file));
    // Each point is "x,y", here the four corners, and the pixels come back in the same order.
    const auto read = probe(file, {"1,1", "36,0", "0,19", "36,19"});
    ASSERT_FALSE(read.is_null());
    EXPECT_EQ(read["width"], 37);
    EXPECT_EQ(read["height"], 20);
    EXPECT_EQ(read["pixels"][0], nlohmann::json({255, 0, 0, 255}));
    EXPECT_EQ(read["pixels"][1], nlohmann::json({0, 255, 0, 255}));
    EXPECT_EQ(read["pixels"][2], nlohmann::json({0, 0, 255, 255}));
    EXPECT_EQ(read["pixels"][3], nlohmann::json({255, 255, 255, 128}));  // PNG keeps straight alpha

    // A '420f' frame, as the snapshot of the composed picture is.
    const auto frameFile = folder / "frame.png";
    const auto image = Image::from(quarters(64, 36));
    ASSERT_FALSE(writeToPNGFile(*image->render(PixelFormat::nv12FullRange), frameFile));
    const auto frame = probe(frameFile, {"5,5", "60,5"});
    EXPECT_EQ(frame["width"], 64);
    EXPECT_EQ(frame["height"], 36);
    const std::vector<int> red = frame["pixels"][0], green = frame["pixels"][1];
    for (int c = 0; c < 3; ++c) {
        // Conversion to YCbCr and back rounds, so each channel may be off by 2. Alpha is not
        // compared.
        EXPECT_NEAR(red[c], c == 0 ? 255 : 0, 2);
        EXPECT_NEAR(green[c], c == 1 ? 255 : 0, 2);
    }
}

TEST(PixelBufferPng, ReplacesTheFileWholeAndLeavesItAloneOnFailure) {
    test::TempDir folder;
    const auto file = folder / "picture.png";
    { std::ofstream(file) << "old"; }
    ASSERT_FALSE(writeToPNGFile(quarters(8, 8), file));
    EXPECT_EQ(probe(file, {})["width"], 8);

    const auto unreadable = PixelBuffer::create(PixelFormat::oneComponent32Float, 8, 8);
    // Single-channel floats can't be turned into a picture, and this is refused with the same
    // error as a buffer without mapped memory.
    EXPECT_EQ(writeToPNGFile(*unreadable, file), WriteToPNGFileError::failedToCreateCGImage);
    const PixelBuffer::PlaneMemory unmapped{};
    const auto gpuOnly = PixelBuffer::wrap(PixelFormat::bgra, 8, 8, std::span(&unmapped, 1), nullptr);
    EXPECT_EQ(writeToPNGFile(*gpuOnly, file), WriteToPNGFileError::failedToCreateCGImage);
    const auto missingFolder = writeToPNGFile(quarters(8, 8), folder / "no-such-folder" / "picture.png");
    EXPECT_EQ(missingFolder, std::errc::no_such_file_or_directory);
    EXPECT_EQ(probe(file, {})["width"], 8);  // untouched by the failures

    int entries = 0;
    // Counting all entries also shows that the failed write didn't create the absent folder.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

}  // namespace
}  // namespace sorven
