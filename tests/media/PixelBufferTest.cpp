#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {
namespace {

TEST(PixelBuffer, LaysOutFullRangeNV12AndBGRA) {
    struct Case {
        PixelFormat format;
        int width, height;
        std::size_t planes;
        bool planar;
        std::vector<std::pair<int, int>> planeSizes;
        std::vector<std::size_t> minimumRowBytes;
    };
    const Case cases[] = {
        {PixelFormat::nv12FullRange, 1920, 1080, 2, true, {{1920, 1080}, {960, 540}}, {1920, 1920}},
        {PixelFormat::nv12FullRange, 1921, 1081, 2, true, {{1921, 1081}, {961, 541}}, {1921, 1922}},
        {PixelFormat::nv12VideoRange, 2, 2, 2, true, {{2, 2}, {1, 1}}, {2, 2}},
        {PixelFormat::bgra, 33, 7, 1, false, {{33, 7}}, {132}},
    };
    for (const auto& c : cases) {
        const auto buffer = PixelBuffer::create(c.format, c.width, c.height);
        ASSERT_TRUE(buffer.has_value()) << fourCharCodeText(static_cast<std::uint32_t>(c.format));
        EXPECT_EQ(buffer->pixelFormat(), c.format);
        EXPECT_EQ(buffer->planeCount(), c.planes);
        EXPECT_EQ(buffer->isPlanar(), c.planar);
        const std::uint8_t* previousEnd = nullptr;
        for (std::size_t p = 0; p < c.planes; ++p) {
            EXPECT_EQ(buffer->planeWidth(p), c.planeSizes[p].first);
            EXPECT_EQ(buffer->planeHeight(p), c.planeSizes[p].second);
            EXPECT_GE(buffer->bytesPerRow(p), c.minimumRowBytes[p]);
            EXPECT_EQ(buffer->bytesPerRow(p) % 64, 0u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddress(p)) % 64, 0u);
            if (previousEnd) {
                EXPECT_GE(buffer->baseAddress(p), previousEnd);  // planes never overlap
            }
            previousEnd = buffer->baseAddress(p) + buffer->bytesPerRow(p) * buffer->planeHeight(p);
        }
        EXPECT_EQ(buffer->baseAddress(c.planes), nullptr);
        EXPECT_EQ(buffer->bytesPerRow(c.planes), 0u);
    }
    EXPECT_EQ(fourCharCodeText(static_cast<std::uint32_t>(PixelFormat::nv12FullRange)), "420f");
    EXPECT_EQ(static_cast<std::uint32_t>(PixelFormat::bgra), 0x42475241u);
    EXPECT_EQ(fourCharCodeText(1), "0x00000001");
}

TEST(PixelBuffer, RefusesSizesAndFormatsItCannotLayOut) {
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 0, 10));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 10, -1));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, PixelBuffer::maxDimension + 1, 1));
    EXPECT_FALSE(PixelBuffer::create(static_cast<PixelFormat>(fourCharCode("y420")), 16, 16));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 16, 16, 48));  // not a power of two
    EXPECT_TRUE(PixelBuffer::create(PixelFormat::bgra, PixelBuffer::maxDimension, 1));
}

TEST(PixelBuffer, CopiesShareThePixelsAndTheOwnerLivesUntilTheLastGoes) {
    std::vector<std::uint8_t> memory(64 * 4, 0);
    bool released = false;
    std::shared_ptr<const void> owner(memory.data(), [&](const void*) { released = true; });
    const PixelBuffer::PlaneMemory plane{memory.data(), 64};
    auto wrapped = PixelBuffer::wrap(PixelFormat::bgra, 16, 4, std::span(&plane, 1), std::move(owner));
    ASSERT_TRUE(wrapped);
    auto copy = *wrapped;
    EXPECT_TRUE(copy.sharesPixelsWith(*wrapped));
    EXPECT_EQ(copy.useCount(), 2);
    copy.mutableBaseAddress()[5] = 0x7F;
    EXPECT_EQ(memory[5], 0x7F);  // no copy was made
    wrapped.reset();
    EXPECT_FALSE(released);
    { auto gone = std::move(copy); }
    EXPECT_TRUE(released);
}

TEST(PixelBuffer, WrapChecksPlanesAgainstTheFormat) {
    std::vector<std::uint8_t> memory(4096);
    const PixelBuffer::PlaneMemory nv12[] = {{memory.data(), 16}, {memory.data() + 256, 16}};
    EXPECT_TRUE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 16, 16, nv12, nullptr));
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 16, 16, std::span(nv12, 1), nullptr));
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 17, 16, nv12, nullptr));  // rows too short
    const PixelBuffer::PlaneMemory unmapped{nullptr, 0};
    const auto gpuOnly = PixelBuffer::wrap(PixelFormat::bgra, 16, 16, std::span(&unmapped, 1), nullptr);
    ASSERT_TRUE(gpuOnly);
    EXPECT_EQ(gpuOnly->baseAddress(), nullptr);
}

// The bytes of a picture: every plane in order, row padding included.
TEST(PixelBuffer, BytesCoverEveryPlaneWithItsPadding) {
    constexpr std::size_t lumaStride = 8;
    constexpr std::size_t chromaStride = 10;
    std::vector<std::uint8_t> luma(lumaStride * 4);
    std::vector<std::uint8_t> chroma(chromaStride * 2);
    std::iota(luma.begin(), luma.end(), 0);
    std::iota(chroma.begin(), chroma.end(), 100);
    const PixelBuffer::PlaneMemory planes[] = {{luma.data(), lumaStride}, {chroma.data(), chromaStride}};
    int locks = 0;
    int unlocks = 0;
    PixelBuffer::LockHooks hooks{[&](bool readOnly) { locks += readOnly ? 1 : 100; },
                                 [&](bool readOnly) { unlocks += readOnly ? 1 : 100; }};
    const auto buffer = PixelBuffer::wrap(PixelFormat::nv12FullRange, 6, 4, planes, nullptr, hooks);
    ASSERT_TRUE(buffer);
    const auto bytes = ByteBuffer::from(*buffer);
    std::vector<std::uint8_t> expected(luma);
    expected.insert(expected.end(), chroma.begin(), chroma.end());
    EXPECT_EQ(bytes.toVector(), expected);
    EXPECT_EQ(locks, 1);  // read-only, and released again
    EXPECT_EQ(unlocks, 1);

    const auto bgra = PixelBuffer::create(PixelFormat::bgra, 3, 5);
    ASSERT_TRUE(bgra);
    std::memset(bgra->mutableBaseAddress(), 0xCD, bgra->bytesPerRow() * 5);
    const auto bgraBytes = ByteBuffer::from(*bgra);
    EXPECT_EQ(bgraBytes.size(), bgra->bytesPerRow() * 5);
    EXPECT_EQ(bgraBytes[bgraBytes.size() - 1], 0xCD);

    const PixelBuffer::PlaneMemory unmapped{nullptr, 0};
    EXPECT_TRUE(
        ByteBuffer::from(*PixelBuffer::wrap(PixelFormat::bgra, 4, 4, std::span(&unmapped, 1), nullptr)).empty());
    const PixelBuffer::PlaneMemory halfMapped[] = {{luma.data(), lumaStride}, {nullptr, 0}};
    EXPECT_TRUE(ByteBuffer::from(*PixelBuffer::wrap(PixelFormat::nv12FullRange, 6, 4, halfMapped, nullptr)).empty());
}

}  // namespace
}  // namespace sorven
