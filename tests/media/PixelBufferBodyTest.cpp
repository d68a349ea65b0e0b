// The pixel-buffer body: a picture's bytes as the pixel-buffer message
// carries them, and the buffers made back from it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Writes whole rows, padding included, so that later comparisons notice padding that was lost or
// changed. The same seed gives the same bytes on every run. The planes must have memory that the
// CPU can write.
void fillPattern(const PixelBuffer& buffer, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (std::size_t p = 0; p < buffer.planeCount(); ++p) {
        std::uint8_t* bytes = buffer.mutableBaseAddress(p);
        for (std::size_t i = 0; i < buffer.bytesPerRow(p) * buffer.planeHeight(p); ++i) {
            bytes[i] = static_cast<std::uint8_t>(random());
        }
    }
}

// Compares layout and bytes, padding included, but neither the pixel format nor the picture size;
// callers check those separately where they matter.
bool samePlanes(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.planeCount() != b.planeCount()) return false;
    for (std::size_t p = 0; p < a.planeCount(); ++p) {
        // The geometry has to match before the memcmp, whose length is taken from a alone and
        // would otherwise run past a smaller plane of b.
        if (a.bytesPerRow(p) != b.bytesPerRow(p) || a.planeHeight(p) != b.planeHeight(p)) return false;
        if (std::memcmp(a.baseAddress(p), b.baseAddress(p), a.bytesPerRow(p) * a.planeHeight(p)) != 0) return false;
    }
    return true;
}

class PixelBufferBody : public ::testing::Test {
protected:
    // GoogleTest calls this before the body of each TEST_F, so the constants are set up before any
    // buffer or pool is made.
    void SetUp() override { test::configureConstantsForTests(); }
};

TEST_F(PixelBufferBody, FullHDNV12IsLumaRowsThenChromaRowsAndRoundTrips) {
    const auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 1920, 1080);
    ASSERT_TRUE(picture);
    // Both planes must be free of padding for the fixed offsets below to hold. Luma takes 1920 *
    // 1080 = 2,073,600 bytes and chroma, at half the height, 1920 * 540 = 1,036,800, which
    // together make 3,110,400.
    ASSERT_EQ(picture->bytesPerRow(0), 1920u);
    ASSERT_EQ(picture->bytesPerRow(1), 1920u);
    fillPattern(*picture, 1);

    const auto body = ByteBuffer::from(*picture);
    ASSERT_EQ(body.size(), 3'110'400u);
    EXPECT_EQ(std::memcmp(body.data(), picture->baseAddress(0), 1920 * 1080), 0);
    EXPECT_EQ(std::memcmp(body.data() + 1920 * 1080, picture->baseAddress(1), 1920 * 540), 0);

    // Covers the choice left out, refused and asked for: where the buffer comes from must not
    // change its contents.
    for (const std::optional<bool> usePool : {std::optional<bool>(), std::optional<bool>(false), std::optional(true)}) {
        const auto back = PixelBuffer::from(body, {1920, 1080}, pixelFormatCode(PixelFormat::nv12FullRange), usePool);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixelFormat(), PixelFormat::nv12FullRange);
        EXPECT_EQ(back->size(), (Size<std::int64_t>{1920, 1080}));
        EXPECT_TRUE(samePlanes(*back, *picture));
        // Turning the new buffer into a body again must give the same bytes, so nothing is lost in
        // either direction.
        EXPECT_EQ(ByteBuffer::from(*back), body);
    }
}

TEST_F(PixelBufferBody, PaddedBGRAKeepsItsPaddingAndRoundTrips) {
    const auto picture = PixelBuffer::create(PixelFormat::bgra, 33, 7);  // 132 bytes of pixels per 192-byte row
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->bytesPerRow(), 192u);
    fillPattern(*picture, 2);

    const auto body = ByteBuffer::from(*picture);
    ASSERT_EQ(body.size(), 192u * 7);
    for (int row = 0; row < 7; ++row) {  // the padding of every row is in the body
        // Each row has 192 - 132 = 60 bytes of padding. They hold pattern bytes from fillPattern,
        // so a body that left them zero would almost surely fail here.
        EXPECT_EQ(std::memcmp(body.data() + row * 192 + 132, picture->baseAddress() + row * 192 + 132, 60), 0);
    }
    const auto back = PixelBuffer::from(body, {33, 7}, pixelFormatCode(PixelFormat::bgra));
    ASSERT_TRUE(back);
    EXPECT_TRUE(samePlanes(*back, *picture));
    // The stride handed to the single-block reader plays no part.
    const auto again = PixelBuffer::fromNonplanar(body, {33, 7}, 4096, pixelFormatCode(PixelFormat::bgra));
    ASSERT_TRUE(again);
    EXPECT_TRUE(samePlanes(*again, *picture));
}

// The reader would otherwise copy past the end of what arrived.
TEST_F(PixelBufferBody, AShortBodyGivesNoBuffer) {
    // With 64-byte rows this body has 64 * 32 luma bytes and 64 * 16 chroma bytes, 3072 in all.
    // Dropping the last byte, or all of the chroma, must be enough for a refusal.
    const auto nv12 = ByteBuffer::from(*PixelBuffer::create(PixelFormat::nv12FullRange, 64, 32));
    const auto bgra = ByteBuffer::from(*PixelBuffer::create(PixelFormat::bgra, 16, 16));
    const auto nv12Code = pixelFormatCode(PixelFormat::nv12FullRange);
    const auto bgraCode = pixelFormatCode(PixelFormat::bgra);
    for (const auto usePool : {false, true}) {
        EXPECT_FALSE(PixelBuffer::from(nv12.slice(0, nv12.size() - 1), {64, 32}, nv12Code, usePool));
        EXPECT_FALSE(PixelBuffer::from(nv12.slice(0, 64 * 32), {64, 32}, nv12Code, usePool));  // luma only
        EXPECT_FALSE(PixelBuffer::from({}, {64, 32}, nv12Code, usePool));
        EXPECT_FALSE(PixelBuffer::from(bgra.slice(0, bgra.size() - 1), {16, 16}, bgraCode, usePool));
        EXPECT_FALSE(PixelBuffer::fromNonplanar({}, {16, 16}, 64, bgraCode, usePool));
        // The complete body is accepted with the same arguments, which shows that the refusals
        // above come from the length alone.
        EXPECT_TRUE(PixelBuffer::from(nv12, {64, 32}, nv12Code, usePool));
    }
    // A longer body is read up to what the buffer holds.
    std::vector<std::uint8_t> longer(bgra.size() + 10, 0x5A);
    const auto back = PixelBuffer::from(ByteBuffer(longer), {16, 16}, bgraCode);
    ASSERT_TRUE(back);
    // The last byte of the buffer carries the fill value, so the copy reached the end of the
    // buffer and the 10 extra bytes were ignored.
    EXPECT_EQ(back->baseAddress()[back->dataSize() - 1], 0x5A);
}

// For these formats the reader makes a buffer of the right size and format but copies nothing into
// it, so callers can't take success as proof that the pixels arrived.
TEST_F(PixelBufferBody, PackedFormatsOtherThanBGRAComeBackUnfilled) {
    // 1024 bytes are far more than 4 rows of 4 four-byte pixels need, so the zero found below
    // can't be blamed on a short body.
    const std::vector<std::uint8_t> ones(64 * 4 * 4, 0xFF);
    for (const auto format : {PixelFormat::argb32, PixelFormat::oneComponent32Float}) {
        const auto buffer = PixelBuffer::from(ByteBuffer(ones), {4, 4}, pixelFormatCode(format));
        ASSERT_TRUE(buffer) << fourCharCodeText(pixelFormatCode(format));
        EXPECT_EQ(buffer->pixelFormat(), format);
        EXPECT_EQ(buffer->size(), (Size<std::int64_t>{4, 4}));
        EXPECT_EQ(buffer->baseAddress()[0], 0);  // not written
        // Even an empty body "fits" a buffer nothing is copied into.
        EXPECT_TRUE(PixelBuffer::from({}, {4, 4}, pixelFormatCode(format)));
    }
    // Nothing comes back for a format that can't be made, for an empty side, or for a width of
    // 2^40, whose low 32 bits are all zero and which must therefore be judged before any narrowing
    // to int.
    EXPECT_FALSE(PixelBuffer::from(ByteBuffer(ones), {4, 4}, fourCharCode("2vuy")));
    EXPECT_FALSE(PixelBuffer::from(ByteBuffer(ones), {0, 4}, pixelFormatCode(PixelFormat::bgra)));
    EXPECT_FALSE(PixelBuffer::from(ByteBuffer(ones), {1LL << 40, 4}, pixelFormatCode(PixelFormat::bgra)));
}

// Pool choice absent or false: a buffer of its own; true: one of the shared
// GPU-compatible pool of its size and format.
TEST_F(PixelBufferBody, ThePoolChoiceDecidesWhereTheBufferComesFrom) {
    const Size<std::int64_t> size{48, 24};
    const auto code = pixelFormatCode(PixelFormat::nv12FullRange);
    const auto body = ByteBuffer::from(*PixelBuffer::create(PixelFormat::nv12FullRange, 48, 24));
    const auto pool = PixelBufferPool::shared(size, code);
    ASSERT_TRUE(pool);
    // The shared pool is process-wide and other tests may have used it, so the counts are compared
    // with this starting value instead of zero.
    const auto before = pool->outstanding();

    const auto absent = PixelBuffer::from(body, size, code);
    const auto unpooled = PixelBuffer::from(body, size, code, false);
    ASSERT_TRUE(absent && unpooled);
    EXPECT_FALSE(absent->isGpuCompatible());
    EXPECT_FALSE(unpooled->isGpuCompatible());
    EXPECT_EQ(pool->outstanding(), before);

    auto pooled = PixelBuffer::from(body, size, code, true);
    ASSERT_TRUE(pooled);
    EXPECT_TRUE(pooled->isGpuCompatible());
    EXPECT_EQ(pool->outstanding(), before + 1);
    // Dropping the only handle gives the buffer back to the pool at once, which returns the count
    // to where it began.
    pooled.reset();
    EXPECT_EQ(pool->outstanding(), before);
}

// Bodies and sizes come from a peer: any combination gives a buffer or
// nothing, never a read past the body (run under the sanitizer preset).
TEST_F(PixelBufferBody, ArbitraryBodiesSizesAndFormatsAreSafe) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(15);
    const std::uint32_t formats[] = {pixelFormatCode(PixelFormat::nv12FullRange),
                                     pixelFormatCode(PixelFormat::bgra),
                                     pixelFormatCode(PixelFormat::yuv420Planar),
                                     32,
                                     fourCharCode("L00f"),
                                     0,
                                     7};
    for (int round = 0; round < 400; ++round) {
        // Sides run from -3 to 66, so negative and empty sizes come up too. The cast comes before
        // the subtraction; in unsigned arithmetic 0 - 3 would wrap to a huge number.
        const Size<std::int64_t> size{static_cast<std::int64_t>(random() % 70) - 3,
                                      static_cast<std::int64_t>(random() % 70) - 3};
        const auto format = formats[random() % std::size(formats)];
        // Up to 39,999 bytes. A 66x66 BGRA picture has 17,424 bytes of pixels, so bodies both too
        // short and longer than needed occur.
        std::vector<std::uint8_t> bytes(random() % 40'000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // Exactly sized heap blocks, so the sanitizer sees any overread.
        auto exact = std::make_shared<std::vector<std::uint8_t>>(bytes);
        const ByteBuffer body = ByteBuffer::wrap(exact->data(), exact->size(), exact);
        const bool pooled = random() % 4 == 0;
        if (const auto buffer = PixelBuffer::from(body, size, format, pooled)) {
            EXPECT_EQ(buffer->size(), size);
            // Only planar and BGRA buffers are filled from the body. Other packed formats succeed
            // with a body of any length, so no size relation can be expected of them.
            if (buffer->isPlanar() || format == pixelFormatCode(PixelFormat::bgra)) {
                EXPECT_GE(body.size(), buffer->dataSize());
            }
        }
        if (const auto buffer = PixelBuffer::fromNonplanar(body, size, 0, format, pooled)) {
            // The single-block reader has no such exception: whatever the format, a buffer it
            // returns is covered by the body.
            EXPECT_GE(body.size(), buffer->dataSize());
        }
    }
}

}  // namespace
}  // namespace sorven
