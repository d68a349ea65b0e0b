/*
 * Checks how a PixelBuffer is laid out, shared and released. Pictures come from create, which
 * allocates aligned planes, or from wrap, which takes memory, dma-buf planes or textures kept
 * alive by an owner; both give an empty optional when the request does not fit the format. Copies
 * are handles on one shared state, so pixels, fence and colour set through one show through the
 * others, and the owner goes with the last handle. ByteBuffer::from flattens a picture's planes
 * into one run of bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {
namespace {

// Odd sizes round the half-size chroma planes up: 1921 x 1081 gives 961 x 541, and two interleaved
// bytes per chroma pixel make that row at least 961 * 2 = 1922 bytes, one more than the luma row
// needs.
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
        {PixelFormat::yuv420Planar, 5, 3, 3, true, {{5, 3}, {3, 2}, {3, 2}}, {5, 3, 3}},
        {PixelFormat::oneComponent16Half, 7, 2, 1, false, {{7, 2}}, {14}},
    };
    for (const auto& c : cases) {
        const auto buffer = PixelBuffer::create(c.format, c.width, c.height);
        ASSERT_TRUE(buffer.has_value()) << fourCharCodeText(static_cast<std::uint32_t>(c.format));
        EXPECT_EQ(buffer->pixelFormat(), c.format);
        EXPECT_EQ(buffer->planeCount(), c.planes);
        EXPECT_EQ(buffer->isPlanar(), c.planar);
        // Stays null for the first plane, which has no earlier plane to overlap.
        const std::uint8_t* previousEnd = nullptr;
        for (std::size_t p = 0; p < c.planes; ++p) {
            EXPECT_EQ(buffer->planeWidth(p), c.planeSizes[p].first);
            EXPECT_EQ(buffer->planeHeight(p), c.planeSizes[p].second);
            EXPECT_GE(buffer->bytesPerRow(p), c.minimumRowBytes[p]);
            // Rows are padded to a multiple of 64, so the 33 * 4 = 132 bytes of the bgra row take
            // at least 192.
            EXPECT_EQ(buffer->bytesPerRow(p) % 64, 0u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddress(p)) % 64, 0u);
            if (previousEnd) {
                EXPECT_GE(buffer->baseAddress(p), previousEnd);  // planes never overlap
            }
            previousEnd = buffer->baseAddress(p) + buffer->bytesPerRow(p) * buffer->planeHeight(p);
        }
        // An index one past the last plane is answered with null and zero, so callers can probe
        // for a plane without checking the count first.
        EXPECT_EQ(buffer->baseAddress(c.planes), nullptr);
        EXPECT_EQ(buffer->bytesPerRow(c.planes), 0u);
    }
    EXPECT_EQ(fourCharCodeText(static_cast<std::uint32_t>(PixelFormat::nv12FullRange)), "420f");
    // The first character of a code sits in its highest byte: 'B' is 0x42 and the final 'A' is
    // 0x41.
    EXPECT_EQ(static_cast<std::uint32_t>(PixelFormat::bgra), 0x42475241u);
    // A code whose bytes are not printable is written as eight hex digits instead of four
    // characters.
    EXPECT_EQ(fourCharCodeText(1), "0x00000001");
}

TEST(PixelBuffer, RefusesSizesAndFormatsItCannotLayOut) {
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 0, 10));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 10, -1));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, PixelBuffer::maxDimension + 1, 1));
    // This code has a name but no layout, and create needs the layout.
    EXPECT_FALSE(PixelBuffer::create(static_cast<PixelFormat>(fourCharCode("2vuy")), 16, 16));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::bgra, 16, 16, 48));  // not a power of two
    // The limit is inclusive: this width passes, one more was refused above.
    EXPECT_TRUE(PixelBuffer::create(PixelFormat::bgra, PixelBuffer::maxDimension, 1));
}

TEST(PixelBuffer, CopiesShareThePixelsAndTheOwnerLivesUntilTheLastGoes) {
    // Four rows of 16 pixels at 4 bytes each, so a row is exactly 64 bytes.
    std::vector<std::uint8_t> memory(64 * 4, 0);
    bool released = false;
    // The deleter frees nothing, because the vector owns the memory; it just records the moment of
    // release.
    std::shared_ptr<const void> owner(memory.data(), [&](const void*) { released = true; });
    const PixelBuffer::PlaneMemory plane{memory.data(), 64};
    // The owner is moved in so that the test keeps no reference of its own; one left here would
    // hold back the release expected at the end.
    auto wrapped = PixelBuffer::wrap(PixelFormat::bgra, 16, 4, std::span(&plane, 1), std::move(owner));
    ASSERT_TRUE(wrapped);
    auto copy = *wrapped;
    EXPECT_TRUE(copy.sharesPixelsWith(*wrapped));
    EXPECT_EQ(copy.useCount(), 2);
    copy.mutableBaseAddress()[5] = 0x7F;
    EXPECT_EQ(memory[5], 0x7F);  // no copy was made
    // With the first handle gone the copy is the last one, and the owner has to stay for it.
    wrapped.reset();
    EXPECT_FALSE(released);
    { auto gone = std::move(copy); }
    EXPECT_TRUE(released);
}

TEST(PixelBuffer, WrapChecksPlanesAgainstTheFormat) {
    std::vector<std::uint8_t> memory(4096);
    // The luma plane takes 16 * 16 = 256 bytes, so chroma starts right behind it, and its 8 rows
    // of 16 bytes end at 384.
    const PixelBuffer::PlaneMemory nv12[] = {{memory.data(), 16}, {memory.data() + 256, 16}};
    EXPECT_TRUE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 16, 16, nv12, nullptr));
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 16, 16, std::span(nv12, 1), nullptr));
    // Width 17 needs 17 bytes in a luma row and 9 * 2 = 18 in a chroma row, while both strides are
    // 16.
    EXPECT_FALSE(PixelBuffer::wrap(PixelFormat::nv12FullRange, 17, 16, nv12, nullptr));  // rows too short
    // A null plane is not a layout error: it stands for pixels the CPU cannot reach, so wrapping
    // succeeds and the base address stays null.
    const PixelBuffer::PlaneMemory unmapped{nullptr, 0};
    const auto gpuOnly = PixelBuffer::wrap(PixelFormat::bgra, 16, 16, std::span(&unmapped, 1), nullptr);
    ASSERT_TRUE(gpuOnly);
    EXPECT_EQ(gpuOnly->baseAddress(), nullptr);
}

// The bytes of a picture: every plane in order, row padding included.
TEST(PixelBuffer, BytesCoverEveryPlaneWithItsPadding) {
    // A 6 x 4 picture uses 6 bytes of a luma row and 3 * 2 = 6 of a chroma row, so these strides
    // leave 2 and 4 bytes of padding.
    constexpr std::size_t lumaStride = 8;
    constexpr std::size_t chromaStride = 10;
    std::vector<std::uint8_t> luma(lumaStride * 4);
    std::vector<std::uint8_t> chroma(chromaStride * 2);
    // Luma holds 0 to 31 and chroma 100 to 119, so a skipped padding byte or swapped planes would
    // change the result.
    std::iota(luma.begin(), luma.end(), 0);
    std::iota(chroma.begin(), chroma.end(), 100);
    const PixelBuffer::PlaneMemory planes[] = {{luma.data(), lumaStride}, {chroma.data(), chromaStride}};
    int locks = 0;
    int unlocks = 0;
    // A read-only call adds 1 and a writing call 100, so a total of 1 stands for a single
    // read-only lock.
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
    // The fill includes the padding. Three pixels are 12 bytes of a row of at least 64, so the
    // last byte checked below is a padding byte.
    std::memset(bgra->mutableBaseAddress(), 0xCD, bgra->bytesPerRow() * 5);
    const auto bgraBytes = ByteBuffer::from(*bgra);
    EXPECT_EQ(bgraBytes.size(), bgra->bytesPerRow() * 5);
    EXPECT_EQ(bgraBytes[bgraBytes.size() - 1], 0xCD);

    const PixelBuffer::PlaneMemory unmapped{nullptr, 0};
    EXPECT_TRUE(
        ByteBuffer::from(*PixelBuffer::wrap(PixelFormat::bgra, 4, 4, std::span(&unmapped, 1), nullptr)).empty());
    // One unmapped plane empties the whole result; the luma bytes alone are not handed out.
    const PixelBuffer::PlaneMemory halfMapped[] = {{luma.data(), lumaStride}, {nullptr, 0}};
    EXPECT_TRUE(ByteBuffer::from(*PixelBuffer::wrap(PixelFormat::nv12FullRange, 6, 4, halfMapped, nullptr)).empty());
}

// A dma-buf or texture-backed picture says what backs it and who owns it;
// the owner goes when the last copy does.
TEST(PixelBuffer, WrapsDmabufAndTextureBackingsWithTheirOwner) {
    int releases = 0;
    // The pointer is only there to make the owner non-null; the deleter counts releases and frees
    // nothing.
    auto owner = std::shared_ptr<const void>(&releases, [&](const void*) { ++releases; });

    PixelBuffer::Description dmabuf;
    dmabuf.format = PixelFormat::nv12FullRange;
    dmabuf.width = 64;
    dmabuf.height = 32;
    DmabufPlanes planes;
    planes.drmFormat = fourCharCode("21VN");  // DRM's NV12, written little-endian
    planes.modifier = 0x0100000000000001ull;
    planes.planes[0] = {7, 0, 64};
    // Chroma begins at 64 * 32 = 2048, just past 32 luma rows of 64 bytes.
    planes.planes[1] = {7, 64 * 32, 64};
    planes.planeCount = 2;
    dmabuf.backing = planes;
    // Video range is given for a full-range format, so the check below shows that the description
    // wins over the format.
    dmabuf.color = ColorDescription{ColorRange::video, ColorMatrix::bt601};
    dmabuf.gpuCompatible = true;
    auto wrapped = PixelBuffer::wrap(dmabuf, owner);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->backingKind(), BackingKind::dmabuf);
    EXPECT_EQ(std::get<DmabufPlanes>(wrapped->backing()), planes);
    EXPECT_EQ(wrapped->baseAddress(0), nullptr);  // not mapped for the CPU
    EXPECT_EQ(wrapped->colorDescription(), (ColorDescription{ColorRange::video, ColorMatrix::bt601}));
    EXPECT_TRUE(wrapped->isGpuCompatible());

    struct CountingFence : GpuFence {
        int waits = 0;
        void wait() override { ++waits; }
    };
    PixelBuffer::Description texture;
    texture.format = PixelFormat::bgra;
    texture.width = 16;
    texture.height = 16;
    // No target is given, so the value expected below is the default of GlTextures.
    texture.backing = GlTextures{{42, 0, 0}, 1};
    auto textured = PixelBuffer::wrap(texture, owner);
    ASSERT_TRUE(textured);
    EXPECT_EQ(textured->backingKind(), BackingKind::glTexture);
    EXPECT_EQ(std::get<GlTextures>(textured->backing()).names[0], 42u);
    EXPECT_EQ(std::get<GlTextures>(textured->backing()).target, 0x0DE1u);
    EXPECT_EQ(textured->gpuFence(), nullptr);
    auto fence = std::make_shared<CountingFence>();
    auto copy = *textured;
    // Set through the copy and read through the other handle, which works because the fence
    // belongs to the shared state.
    copy.setGpuFence(fence);
    textured->gpuFence()->wait();  // every copy sees the producer's fence
    EXPECT_EQ(fence->waits, 1);

    // The test's own reference and both first handles go, in any order; the count stays 0 as long
    // as the copy shares the owner.
    owner.reset();
    wrapped.reset();
    textured.reset();
    EXPECT_EQ(releases, 0);  // a copy still holds the textures
    { auto last = std::move(copy); }
    EXPECT_EQ(releases, 1);
}

TEST(PixelBuffer, CarriesTheColourDescriptionOfItsFormat) {
    EXPECT_EQ(PixelBuffer::create(PixelFormat::nv12FullRange, 2, 2)->colorDescription(), (ColorDescription{}));
    EXPECT_EQ(PixelBuffer::create(PixelFormat::nv12VideoRange, 2, 2)->colorDescription().range, ColorRange::video);
    EXPECT_EQ(PixelBuffer::create(PixelFormat::yuv420Planar, 2, 2)->colorDescription().range, ColorRange::video);
    const auto buffer = PixelBuffer::create(PixelFormat::nv12FullRange, 2, 2);
    // Even a const handle can set the colour, since that changes the shared state and not the
    // handle.
    const auto copy = *buffer;
    copy.setColorDescription({ColorRange::full, ColorMatrix::bt601});
    EXPECT_EQ(buffer->colorDescription().matrix, ColorMatrix::bt601);
    EXPECT_EQ(buffer->pixelFormatName(), "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange");

    std::vector<std::uint8_t> memory(64);
    PixelBuffer::Description extra;
    extra.format = PixelFormat::bgra;
    extra.width = 4;
    extra.height = 4;
    // The first plane alone would fit, as 4 pixels take 16 bytes; the filled second slot is what
    // gets the description refused.
    extra.planes = {{{memory.data(), 16}, {memory.data() + 32, 16}, {}}};
    EXPECT_FALSE(PixelBuffer::wrap(extra, nullptr));  // a second plane for a one-plane format
}

}  // namespace
}  // namespace sorven
