// Frames to the GPU and back: '420f' planes as R8 and RG8 textures taken
// from their rows as they lie, GL-backed pictures used in place, and the GPU
// conversion of colour bars agreeing with the CPU one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "GpuTestDevice.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"
#include "kit/media/gpu/RgbaToYCbCrKernel.h"
#include "kit/media/gpu/RgbaToYCbCrPasses.h"

namespace sorven::gpu {
namespace {

using sorven::test::gpuTestDevice;

// A '420f' picture whose rows are padded (luma 1921 bytes in 2048) and whose
// padding holds a marker no texel may show.
PixelBuffer paddedPicture(int width, int height) {
    // The last argument aligns the rows: 1921 luma bytes grow to 2048, and so do the 961 * 2 =
    // 1922 chroma bytes.
    auto buffer = PixelBuffer::create(PixelFormat::nv12FullRange, width, height, 256);
    EXPECT_TRUE(buffer);
    for (std::size_t plane = 0; plane < 2; ++plane) {
        std::uint8_t* base = buffer->mutableBaseAddress(plane);
        // A chroma sample is a Cb and Cr pair, so that plane uses two bytes for each unit of its
        // width.
        const std::size_t used = static_cast<std::size_t>(buffer->planeWidth(plane)) * (plane == 0 ? 1 : 2);
        for (int row = 0; row < buffer->planeHeight(plane); ++row) {
            std::uint8_t* line = base + static_cast<std::size_t>(row) * buffer->bytesPerRow(plane);
            // The value changes with row, byte and plane, so a shifted row or a swapped plane
            // shows up. Row 2, byte 5 of plane 1 holds 14 + 15 + 50 = 79.
            for (std::size_t i = 0; i < buffer->bytesPerRow(plane); ++i)
                line[i] = i < used ? static_cast<std::uint8_t>((row * 7 + i * 3 + plane * 50) % 251) : 0xEE;
        }
    }
    return *buffer;
}

// Compares tightly packed texels with the padded rows of a picture. Each side steps by its own row
// length, and the padding is left out. The first row that differs ends the helper, but not the
// test that called it.
void expectPlaneEquals(const PixelBuffer& buffer, std::size_t plane, const std::vector<std::uint8_t>& texels) {
    const std::size_t rowBytes = static_cast<std::size_t>(buffer.planeWidth(plane)) * (plane == 0 ? 1 : 2);
    // Has to hold before the loop, which would otherwise read past the end of the texels.
    ASSERT_EQ(texels.size(), rowBytes * buffer.planeHeight(plane));
    for (int row = 0; row < buffer.planeHeight(plane); ++row) {
        const std::uint8_t* expected =
            buffer.baseAddress(plane) + static_cast<std::size_t>(row) * buffer.bytesPerRow(plane);
        ASSERT_EQ(0, std::memcmp(expected, texels.data() + row * rowBytes, rowBytes))
            << "plane " << plane << " row " << row;
    }
}

TEST(PixelBufferTexturesTest, PlanesUploadAsR8AndRG8FromPaddedRows) {
    SORVEN_REQUIRE_GPU();
    PixelBufferTextureCache cache(gpuTestDevice());
    const auto picture = paddedPicture(1921, 1081);
    // Makes sure that the rows really are padded; without padding the test would pass even if the
    // upload ignored the stride.
    ASSERT_EQ(picture.bytesPerRow(0), 2048u);
    auto y = cache.texture(picture, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "Input Y Texture");
    auto cbCr = cache.texture(picture, 1, TextureFormat::rg8Unorm, TextureUsage::shaderRead, "Input CbCr Texture");
    ASSERT_TRUE(y && cbCr);
    EXPECT_EQ(y->size(), (Size<std::int64_t>{1921, 1081}));
    // Odd sizes round up, so the last column and row keep their chroma: (1921 + 1) / 2 = 961 and
    // (1081 + 1) / 2 = 541.
    EXPECT_EQ(cbCr->size(), (Size<std::int64_t>{961, 541}));
    EXPECT_EQ(y->label(), "Input Y Texture");
    expectPlaneEquals(picture, 0, y->readAll());
    expectPlaneEquals(picture, 1, cbCr->readAll());

    // Back into a picture of other row padding: rows land at its own stride.
    auto back = PixelBuffer::create(PixelFormat::nv12FullRange, 1921, 1081, 64);
    ASSERT_TRUE(back);
    ASSERT_TRUE(cache.read(*y, *back, 0));
    ASSERT_TRUE(cache.read(*cbCr, *back, 1));
    expectPlaneEquals(*back, 0, y->readAll());
    expectPlaneEquals(*back, 1, cbCr->readAll());
    // The luma texture is 1921 by 1081 but plane 1 is 961 by 541, and the read refuses instead of
    // cropping.
    EXPECT_FALSE(cache.read(*y, *back, 1)) << "sizes differ";

    // Requests that cannot be met give nothing.
    EXPECT_FALSE(cache.texture(picture, 2, TextureFormat::r8Unorm, TextureUsage::shaderRead, ""));
    // This format takes 8 bytes a texel, so a row would need 1921 * 8 = 15368 bytes where the
    // plane has 2048.
    EXPECT_FALSE(cache.texture(picture, 0, TextureFormat::rgba16Float, TextureUsage::shaderRead, ""))
        << "rows too short for the format";
}

TEST(PixelBufferTexturesTest, TexturesAreReusedOnceLetGo) {
    SORVEN_REQUIRE_GPU();
    PixelBufferTextureCache cache(gpuTestDevice());
    const auto first = paddedPicture(64, 32);
    auto texture = cache.texture(first, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "A");
    // Kept only to compare addresses. It does not hold the texture, so it must not be followed
    // after the reset below.
    const Texture* held = texture.get();
    auto other = cache.texture(first, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "B");
    EXPECT_NE(other.get(), held) << "a texture in use is not handed out again";
    texture.reset();
    const auto second = paddedPicture(64, 32);
    auto again = cache.texture(second, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "C");
    // The same size and format let the free texture serve another picture. The checks after this
    // one make sure that it took on the new label and the new bytes.
    EXPECT_EQ(again.get(), held);
    EXPECT_EQ(again->label(), "C");
    expectPlaneEquals(second, 0, again->readAll());
    // One texture is the reused one and the other is still held under the label B, so three
    // requests made only two.
    EXPECT_EQ(cache.cachedTextureCount(), 2u);
    cache.flush();
    // The count drops to zero although the test still holds both textures: flushing lets go of the
    // cache's share and does not wait for users.
    EXPECT_EQ(cache.cachedTextureCount(), 0u);
}

TEST(PixelBufferTexturesTest, ATargetTextureIsNotFilledFromItsBuffer) {
    SORVEN_REQUIRE_GPU();
    PixelBufferTextureCache cache(gpuTestDevice());
    const auto earlier = paddedPicture(64, 32);
    auto texture = cache.texture(earlier, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "Input");
    ASSERT_TRUE(texture);
    const Texture* held = texture.get();
    // Letting go here is what makes the texture free, so that the request for a target can get it
    // back.
    texture.reset();
    // A recycled output buffer: what it holds is stale, and the GPU
    // overwrites the texture in full, so nothing is uploaded.
    auto output = PixelBuffer::create(PixelFormat::nv12FullRange, 64, 32, 256);
    ASSERT_TRUE(output);
    // A marker value for the luma plane: had the buffer been uploaded, the texture would read back
    // as 0x11.
    std::memset(output->mutableBaseAddress(0), 0x11, output->bytesPerRow(0) * 32);
    auto target = cache.targetTexture(*output, 0, TextureFormat::r8Unorm, TextureUsage::renderTarget, "Output");
    ASSERT_TRUE(target);
    EXPECT_EQ(target.get(), held);
    EXPECT_EQ(target->label(), "Output");
    // The texture still shows the earlier picture, which proves that asking for a target copies
    // nothing into it.
    expectPlaneEquals(earlier, 0, target->readAll());
    EXPECT_FALSE(cache.targetTexture(*output, 2, TextureFormat::r8Unorm, TextureUsage::renderTarget, "None"));
}

// Signals nothing and never blocks. It notes how often it was waited on and whether that happened
// on the device's queue, which is where GL calls belong.
class CountingFence final : public GpuFence {
public:
    explicit CountingFence(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    void wait() override {
        onGPUThread = device_->queue().isCurrent();
        ++waits;
    }
    // Both fields are atomic because the wait runs on the GPU thread while the test reads them
    // from its own.
    std::atomic<int> waits = 0;
    std::atomic<bool> onGPUThread = false;

private:
    std::shared_ptr<Device> device_;
};

TEST(PixelBufferTexturesTest, GLBackedPictureIsUsedInPlaceAfterItsFence) {
    SORVEN_REQUIRE_GPU();
    auto device = gpuTestDevice();
    auto luma = device->makeTexture({TextureFormat::r8Unorm, 8, 4, TextureUsage::shaderRead, "Decoded Y"});
    auto chroma = device->makeTexture({TextureFormat::rg8Unorm, 4, 2, TextureUsage::shaderRead, "Decoded CbCr"});
    ASSERT_TRUE(luma && chroma);
    PixelBuffer::Description description;
    description.format = PixelFormat::nv12FullRange;
    description.width = 8;
    description.height = 4;
    // The picture carries the GL names of its planes and no bytes, so the cache has nothing to
    // upload and must use the textures themselves.
    description.backing = GlTextures{{luma->glName(), chroma->glName()}, 2};
    // The pair is the picture's owner object: it keeps both textures alive for as long as the
    // picture is, since GL names alone hold nothing.
    auto picture = PixelBuffer::wrap(
        description, std::make_shared<std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>>(luma, chroma));
    ASSERT_TRUE(picture);
    auto fence = std::make_shared<CountingFence>(device);
    // Set before the cache sees the picture, because the wait is expected during the texture
    // request.
    picture->setGpuFence(fence);

    PixelBufferTextureCache cache(device);
    auto y = cache.texture(*picture, 0, TextureFormat::r8Unorm, TextureUsage::shaderRead, "Input Y Texture");
    ASSERT_TRUE(y);
    // An equal GL name shows that the decoded texture is used directly and not a copy of it.
    EXPECT_EQ(y->glName(), luma->glName());
    EXPECT_EQ(fence->waits.load(), 1);
    EXPECT_TRUE(fence->onGPUThread.load());
    EXPECT_EQ(cache.cachedTextureCount(), 0u) << "nothing uploaded";
    // Read before the reset, which leaves nothing to ask. One use is the test's own handle and at
    // least one more must come from the texture.
    const long before = picture->useCount();
    picture.reset();
    EXPECT_GE(before, 2) << "the texture keeps its picture";
    y.reset();
}

// Eight vertical bars, each starting at column i * width / 8 (odd columns at
// 1921, so chroma blocks straddle bars), in reverse order below the odd row
// height / 3 | 1 (so blocks straddle vertically too).
PixelBuffer colourBars(int width, int height) {
    static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    auto buffer = PixelBuffer::create(PixelFormat::bgra, width, height, 64);
    EXPECT_TRUE(buffer);
    // Setting the lowest bit makes the row odd: 1080 / 3 = 360 becomes 361, while 23 / 3 = 7 stays
    // 7.
    const int split = (height / 3) | 1;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* p = buffer->mutableBaseAddress(0) + static_cast<std::size_t>(row) * buffer->bytesPerRow(0);
        for (int column = 0; column < width; ++column, p += 4) {
            // The starts come from integer division: at width 37 the bars begin at columns 0, 4,
            // 9, 13, 18, 23, 27 and 32, so some begin in the middle of a two-pixel chroma block.
            int bar = 0;
            while (bar < 7 && column >= (bar + 1) * width / 8) ++bar;
            const auto& c = bars[row < split ? bar : 7 - bar];
            // The table lists red, green, blue, while the buffer stores blue first.
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    }
    return *buffer;
}

// Which GPU conversion turns the composed frame into its planes.
enum class Conversion { kernel, renderPasses };

// Each conversion runs with each size, so both GPU paths are held to the same CPU result.
class ConversionSizes : public testing::TestWithParam<std::tuple<Conversion, std::pair<int, int>>> {};

TEST_P(ConversionSizes, GPUConversionMatchesTheCPUOneWithinOneCodeValue) {
    SORVEN_REQUIRE_GPU();
    const auto [conversion, size] = GetParam();
    const auto [width, height] = size;
    auto device = gpuTestDevice();
    const auto bars = colourBars(width, height);

    auto cpu = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    ASSERT_TRUE(cpu);
    // The 2, 1, 0 are the places of red, green and blue within a BGRA pixel.
    ASSERT_TRUE(convertToNV12FullRange({bars.baseAddress(0), bars.bytesPerRow(0), width, height, 2, 1, 0}, *cpu));

    PixelBufferTextureCache cache(device);
    auto rgba = cache.texture(bars, 0, TextureFormat::bgra8Unorm, TextureUsage::shaderRead, "Bars");
    // Both usages are asked for because the kernel writes to the planes from a shader and the
    // passes draw into them.
    auto y = device->makeTexture({TextureFormat::r8Unorm, width, height,
                                  TextureUsage::shaderWrite | TextureUsage::renderTarget, "Output Y Texture"});
    auto cbCr = device->makeTexture({TextureFormat::rg8Unorm, (width + 1) / 2, (height + 1) / 2,
                                     TextureUsage::shaderWrite | TextureUsage::renderTarget, "Output CbCr Texture"});
    ASSERT_TRUE(rgba && y && cbCr);
    // Planes left from an earlier picture must not show through.
    const std::vector<std::uint8_t> stale(static_cast<std::size_t>(width) * height * 2, 0x5A);
    ASSERT_TRUE(y->replaceRegion(y->bounds(), stale.data(), static_cast<std::size_t>(width)));
    ASSERT_TRUE(cbCr->replaceRegion(cbCr->bounds(), stale.data(), static_cast<std::size_t>(cbCr->width()) * 2));
    auto buffer = device->makeCommandQueue()->makeCommandBuffer();
    std::string error;
    if (conversion == Conversion::kernel) {
        const std::shared_ptr<const ComputePipelineState> kernel = makeRgbaToYCbCrPipelineState(*device, &error);
        ASSERT_TRUE(kernel) << error;
        encodeRGBAToYCbCr(*buffer, kernel, rgba, y, cbCr);
    } else {
        const auto passes = RgbaToYCbCrPasses::make(*device, &error);
        ASSERT_TRUE(passes) << error;
        passes->encode(*buffer, rgba, y, cbCr);
    }
    buffer->commit();
    buffer->waitUntilCompleted();
    // Checked before any pixel is compared, so a failed command buffer reports its own error and
    // not a wall of stale samples.
    ASSERT_EQ(buffer->status(), CommandBuffer::Status::completed) << buffer->error();
    // The output lands where the compositors put theirs: a buffer of the
    // shared GPU-compatible pool of its size.
    sorven::test::configureConstantsForTests();
    auto pool = PixelBufferPool::shared({width, height}, pixelFormatCode(PixelFormat::nv12FullRange));
    ASSERT_TRUE(pool);
    EXPECT_TRUE(pool->attributes().gpuCompatible);
    // Asking again with the same size and format gives the same pool, not a second one.
    EXPECT_EQ(pool, PixelBufferPool::shared({width, height}, pixelFormatCode(PixelFormat::nv12FullRange)));
    auto gpu = pool->createPixelBuffer();
    // The reads stop at the first failure. The rows land at the stride of the pool's buffer, which
    // may differ from the CPU picture's.
    ASSERT_TRUE(gpu && cache.read(*y, *gpu, 0) && cache.read(*cbCr, *gpu, 1));

    for (std::size_t plane = 0; plane < 2; ++plane) {
        // Cb and Cr count as separate samples, so an error in either one is seen by itself.
        const int samples = gpu->planeWidth(plane) * (plane == 0 ? 1 : 2);
        int worst = 0, worstRow = 0, worstColumn = 0;
        for (int row = 0; row < gpu->planeHeight(plane); ++row) {
            const std::uint8_t* a = cpu->baseAddress(plane) + static_cast<std::size_t>(row) * cpu->bytesPerRow(plane);
            const std::uint8_t* b = gpu->baseAddress(plane) + static_cast<std::size_t>(row) * gpu->bytesPerRow(plane);
            for (int i = 0; i < samples; ++i) {
                const int difference = std::abs(a[i] - b[i]);
                // Keeps the place of the first largest difference, so one message shows where to
                // look instead of one failure per sample.
                if (difference > worst) worst = difference, worstRow = row, worstColumn = i;
            }
        }
        // One code value leaves room for CPU and GPU arithmetic rounding differently; a wrong
        // matrix or a shifted chroma sample at a bar edge goes well beyond it.
        EXPECT_LE(worst, 1) << "plane " << plane << " at row " << worstRow << " sample " << worstColumn;
    }
}

INSTANTIATE_TEST_SUITE_P(Bars, ConversionSizes,
                         testing::Combine(testing::Values(Conversion::kernel, Conversion::renderPasses),
                                          testing::Values(std::pair{1920, 1080}, std::pair{1921, 1081},
                                                          std::pair{37, 23})),
                         [](const auto& info) {
                             // Builds names such as Kernel1921x1081. GoogleTest wants them unique
                             // and made of letters, digits and underscores, which is why no dash
                             // or space separates the parts.
                             const auto kernel = std::get<0>(info.param) == Conversion::kernel;
                             const auto size = std::get<1>(info.param);
                             return std::string(kernel ? "Kernel" : "RenderPasses") + std::to_string(size.first) + "x" +
                                    std::to_string(size.second);
                         });

}  // namespace
}  // namespace sorven::gpu
