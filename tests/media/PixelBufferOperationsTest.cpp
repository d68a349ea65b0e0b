// Copies, sample edits, raw bytes and sized creation of pixel buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kit/core/Log.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferDrawing.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Makes a two-row buffer with the same samples in each row. Rows are placed by bytesPerRow,
// because padding may follow the samples. The format must hold one float per pixel, and samples
// must not be empty, since its length is the width.
std::optional<PixelBuffer> floats(PixelFormat format, const std::vector<float>& samples) {
    auto buffer = PixelBuffer::create(format, static_cast<int>(samples.size()), 2);
    for (int row = 0; row < 2; ++row) {
        std::memcpy(buffer->mutableBaseAddress() + row * buffer->bytesPerRow(), samples.data(),
                    samples.size() * sizeof(float));
    }
    return buffer;
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The caller must keep x and y inside the picture.
float sampleValueAt(const PixelBuffer& buffer, int x, int y) {
    float value;
    std::memcpy(&value, buffer.baseAddress() + y * buffer.bytesPerRow() + x * sizeof(float), sizeof value);
    return value;
}

TEST(PixelBufferOperations, BinarizeAndClampEveryRowOfFloatSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto mask = floats(PixelFormat::oneComponent32Float, {0.7f, 0.5f, 0.2f, nan});
    // Samples above the threshold become 0 and the rest become 1: 0.7 gives 0, while 0.2 and 0.5
    // itself give 1. NaN is not above anything, so it gives 1 as well.
    mask->binarize(0.5f);
    const auto clamped = floats(PixelFormat::depthFloat32, {-0.3f, 1.7f, 0.4f, nan, 0.0f, 1.0f});
    clamped->clamp();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(sampleValueAt(*mask, 0, row), 0.0f);
        EXPECT_EQ(sampleValueAt(*mask, 1, row), 1.0f);
        EXPECT_EQ(sampleValueAt(*mask, 2, row), 1.0f);
        EXPECT_EQ(sampleValueAt(*mask, 3, row), 1.0f);
        // Values below 0 and above 1 move to the nearest bound, 0.4 and the bounds themselves
        // stay, and NaN becomes 1.
        const float expected[] = {0.0f, 1.0f, 0.4f, 1.0f, 0.0f, 1.0f};
        for (int x = 0; x < 6; ++x) EXPECT_EQ(sampleValueAt(*clamped, x, row), expected[x]) << x;
    }
    // Not one float per pixel: left alone rather than misread.
    const auto bgra = PixelBuffer::create(PixelFormat::bgra, 2, 2);
    // Read as a float, four 0x7F bytes are a huge finite number that either edit would replace, so
    // an unchanged first byte shows that both left the buffer alone.
    std::memset(bgra->mutableBaseAddress(), 0x7F, bgra->dataSize());
    bgra->binarize(0.5f);
    bgra->clamp();
    EXPECT_EQ(bgra->baseAddress()[0], 0x7F);
    const PixelBuffer::PlaneMemory unmapped{};
    // There is no expectation here: the test passes if clamp returns without touching memory the
    // buffer doesn't have.
    PixelBuffer::wrap(PixelFormat::oneComponent32Float, 4, 4, std::span(&unmapped, 1), nullptr)->clamp();
}

TEST(PixelBufferOperations, CopiesAreDeepWhateverTheSourceRowLength) {
    // The 33 luma bytes of a row take 64, 36 or 1024 bytes when padded to these alignments, so the
    // copy can't rely on its rows being as long as those of the source.
    for (const std::size_t alignment : {std::size_t{64}, std::size_t{4}, std::size_t{1024}}) {
        const auto source = PixelBuffer::create(PixelFormat::nv12FullRange, 33, 9, alignment);
        for (std::size_t p = 0; p < 2; ++p) {
            for (int y = 0; y < source->planeHeight(p); ++y) {
                for (std::size_t x = 0; x < source->bytesPerRow(p); ++x) {
                    // The value grows with both x and y and wraps at 256, so a copy shifted by one
                    // row or one column would differ.
                    source->mutableBaseAddress(p)[y * source->bytesPerRow(p) + x] = static_cast<std::uint8_t>(x + y);
                }
            }
        }
        source->setColorDescription({ColorRange::video, ColorMatrix::bt601});
        const auto copy = source->copy();
        ASSERT_TRUE(copy);
        EXPECT_FALSE(copy->sharesPixelsWith(*source));
        EXPECT_EQ(copy->colorDescription(), source->colorDescription());
        EXPECT_EQ(copy->size(), source->size());
        for (std::size_t p = 0; p < 2; ++p) {
            // Compares pixel bytes only, since the two buffers may pad differently. A chroma
            // sample is an interleaved pair, hence two bytes for each unit of width in plane 1.
            const auto rowBytes = static_cast<std::size_t>(source->planeWidth(p)) * (p == 0 ? 1 : 2);
            for (int y = 0; y < source->planeHeight(p); ++y) {
                EXPECT_EQ(std::memcmp(copy->baseAddress(p) + y * copy->bytesPerRow(p),
                                      source->baseAddress(p) + y * source->bytesPerRow(p), rowBytes),
                          0)
                    << "alignment " << alignment << " plane " << p << " row " << y;
            }
        }
    }
    const PixelBuffer::PlaneMemory unmapped{};
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::bgra, 4, 4, std::span(&unmapped, 1), nullptr)->copy());
}

TEST(PixelBufferOperations, RawBytesOfPackedBuffersOnly) {
    const auto bgra = PixelBuffer::create(PixelFormat::bgra, 3, 2);
    // This is the second byte of row 1. Finding it at the same offset in the result shows that
    // rows keep their full stride there, padding included.
    bgra->mutableBaseAddress()[bgra->bytesPerRow() + 1] = 9;
    const auto bytes = bgra->data();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), bgra->bytesPerRow() * 2);
    EXPECT_EQ((*bytes)[bgra->bytesPerRow() + 1], 9);
    // Two planes are not one contiguous block of rows, so an NV12 buffer gives no bytes, and
    // neither does a packed one without mapped memory.
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::nv12FullRange, 4, 4)->data());
    const PixelBuffer::PlaneMemory unmapped{};
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::bgra, 4, 4, std::span(&unmapped, 1), nullptr)->data());
}

TEST(PixelBufferOperations, CreatesARGBBuffersOfTruncatedSizes) {
    test::configureConstantsForTests();
    // Declared before the subscription, which writes to it by reference, so it is destroyed after
    // it.
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    // Fractions are cut off, not rounded: 100.9 x 50.2 becomes 100 x 50.
    const auto buffer = PixelBuffer::create(Size<double>{100.9, 50.2});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->pixelFormat(), PixelFormat::argb32);
    EXPECT_EQ(buffer->size(), (Size<std::int64_t>{100, 50}));
    EXPECT_TRUE(errors.empty());
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, infinity, a negative side and a size beyond any integer are refused, and so is 0.5,
    // which truncates to an empty width. Each logs exactly one error.
    for (const Size<double> bad : {Size<double>{NAN, 10}, Size<double>{inf, 10}, Size<double>{10, -4},
                                   Size<double>{0.5, 10}, Size<double>{1e300, 1e300}}) {
        EXPECT_FALSE(PixelBuffer::create(bad));
    }
    // Has to be an ASSERT, as errors[0] is read next.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "Error creating CVPixelBuffer: -12700");
}

TEST(PixelBufferOperations, DrawsWithCairoIntoPackedBuffers) {
    struct Case {
        PixelFormat format;
        std::array<std::uint8_t, 4> red;  // opaque red in the format's byte order
    };
    for (const auto& c : {Case{PixelFormat::bgra, {0, 0, 255, 255}}, Case{PixelFormat::argb32, {255, 255, 0, 0}}}) {
        const auto buffer = PixelBuffer::create(c.format, 20, 10);
        bool called = false;
        modifyWithContext(*buffer, [&](cairo_t* context) {
            called = true;
            cairo_set_source_rgb(context, 1, 0, 0);
            cairo_rectangle(context, 0, 0, 10, 5);  // the top-left quarter
            cairo_fill(context);
        });
        EXPECT_TRUE(called);
        // Pixel (3, 2) lies inside the 10x5 rectangle and pixel (15, 8) outside it. The second
        // must still be all zero, so neither the new buffer nor the drawing context adds a
        // background.
        const std::uint8_t* topLeft = buffer->baseAddress() + 2 * buffer->bytesPerRow() + 3 * 4;
        const std::uint8_t* bottomRight = buffer->baseAddress() + 8 * buffer->bytesPerRow() + 15 * 4;
        EXPECT_EQ(std::vector(topLeft, topLeft + 4), std::vector(c.red.begin(), c.red.end()));
        EXPECT_EQ(std::vector(bottomRight, bottomRight + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }
    bool called = false;
    // A planar buffer can't be drawn into this way, so the callback is never run.
    modifyWithContext(*PixelBuffer::create(PixelFormat::nv12FullRange, 4, 4), [&](cairo_t*) { called = true; });
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace sorven
