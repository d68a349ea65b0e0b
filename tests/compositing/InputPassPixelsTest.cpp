// The input pass, filters and the RGBA-to-YCbCr kernel drawn on the GPU: a
// colour-bar '420f' picture goes in, is drawn as RGBA, optionally filtered,
// and comes back as '420f'.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CompositingTestSupport.h"
#include "kit/compositing/ColorFilters.h"
#include "kit/compositing/ImageFilters.h"
#include "kit/compositing/LookupTableImage.h"
#include "kit/compositing/PixelBufferBackedTexture.h"
#include "kit/compositing/YCbCrToRGBA.h"
#include "kit/core/Log.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"

namespace sorven {
namespace {

using Type = PipelineStateLibrary::RenderPipelineStateType;
// Both sides are even, as 4:2:0 chroma needs: 160 x 90 chroma pairs. The width also divides into
// eight bars of 40 columns, an even number, so no pair straddles two bars.
constexpr int width = 320;
constexpr int height = 180;

// Eight vertical bars of 40 columns: every 2 x 2 chroma block lies in one
// bar, so a faithful round trip can give every sample back.
std::optional<PixelBuffer> colourBars420f() {
    static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    auto bgra = PixelBuffer::create(PixelFormat::bgra, width, height, 64);
    for (int row = 0; row < height; ++row) {
        // Rows are stepped by the buffer's own row length, which may be longer than width x 4
        // bytes.
        std::uint8_t* p = bgra->mutableBaseAddress(0) + static_cast<std::size_t>(row) * bgra->bytesPerRow(0);
        for (int column = 0; column < width; ++column, p += 4) {
            // Columns 0 to 39 give 0 (39 x 8 / 320 rounds down to 0), column 40 gives 1 and column
            // 319 gives 7, the last bar.
            const int bar = column * 8 / width;
            const auto& c = bars[bar];
            // The table is in RGB order and the pixel in BGRA, so the ends are swapped: the red
            // bar is written as 0, 0, 255, 255.
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    }
    // The first attribute makes the buffer GPU compatible; without it
    // PixelBufferBackedYCbCrTexture::make refuses the picture and no round trip can start.
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height, PixelBufferAttributes{true, 64});
    EXPECT_TRUE(picture);
    EXPECT_TRUE(convertToNV12FullRange({bgra->baseAddress(0), bgra->bytesPerRow(0), width, height, 2, 1, 0}, *picture));
    return picture;
}

class InputPassPixels : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        library = test::stateLibrary(ShaderLibrary::open(test::builtBundle()));
        input = colourBars420f();
        // roundTrip and the comparisons dereference the input without a check, so a test must not
        // go on without it.
        ASSERT_TRUE(input);
    }

    // The input drawn full-frame, then `filters`, then converted back.
    std::optional<PixelBuffer> roundTrip(const std::vector<Renderable*>& filters) {
        auto device = SharedGpu::device();
        // The input is wrapped where it lies, while the output below is asked for by size alone
        // and brings its own buffer. Their usages differ because the draw samples the one and the
        // kernel writes the other.
        auto in = PixelBufferBackedYCbCrTexture::make("Input", *input, gpu::TextureUsage::shaderRead);
        // Needs both usages: the pass draws into this texture, then the kernel reads it.
        auto frame = device->makeTexture({gpu::TextureFormat::bgra8Unorm, width, height,
                                          gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, "Frame"});
        auto out = PixelBufferBackedYCbCrTexture::make("Output", Size<std::int64_t>{width, height},
                                                       gpu::TextureUsage::shaderWrite);
        if (!in || !frame || !out) return std::nullopt;
        const Rect all = Rect::make(0, 0, width, height);
        YCbCrToRGBA draw(Type::yCbCrToRGBA, in->yTexture, in->cbCrTexture, all, Rect::make(0, 0, 1, 1));

        auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
        // The store action matters: the kernel reads the frame after the pass has ended, so the
        // drawn contents must be kept.
        const auto pass = gpu::makeRenderPassDescriptor({frame}, {gpu::StoreAction::store}, {gpu::LoadAction::clear});
        gpu::encodeRenderPass(*buffer, &pass, [&](gpu::RenderCommandEncoder& encoder) {
            // Set once for the whole pass, before anything is drawn. Filters send no vertices of
            // their own and rely on these; without them they would have no rectangle to cover.
            const auto frameVertices = gpu::textureVertices(all);
            gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(frameVertices),
                                gpu::vertexIndexFrameRectangle);
            gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix({width, height})},
                                gpu::vertexIndexUniforms);
            std::optional<Type> current;
            // The picture goes first because the filters read what is already in the frame and
            // write it back changed. They run in the order given, each on the result of the last.
            draw.render(encoder, current, *library);
            for (auto* filter : filters) filter->render(encoder, current, *library);
        });
        // Encoded after the render pass has closed and into the same command buffer, so one commit
        // carries both the drawing and the conversion.
        gpu::encodeRGBAToYCbCr(*buffer, library->rgbaToYCbCr(), frame, out->yTexture, out->cbCrTexture);
        buffer->commit();
        // The status is final and the output planes are complete only after this wait, so it must
        // come before both the check and the reads below.
        buffer->waitUntilCompleted();
        EXPECT_EQ(buffer->status(), gpu::CommandBuffer::Status::completed) << buffer->error();

        auto back = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
        // Copies the planes into an ordinary buffer that the CPU can walk: plane 0 is luma, plane
        // 1 the CbCr pairs. If either read fails there is no result, and the caller's assertion
        // reports it.
        if (!back || !SharedGpu::pixelBufferTextureCache()->read(*out->yTexture, *back, 0) ||
            !SharedGpu::pixelBufferTextureCache()->read(*out->cbCrTexture, *back, 1))
            return std::nullopt;
        return back;
    }

    // The largest difference of a plane's samples.
    static int worstDifference(const PixelBuffer& a, const PixelBuffer& b, std::size_t plane) {
        int worst = 0;
        // A plane's width counts pixels, and a chroma pixel has two bytes: 320 x 1 samples in a
        // luma row, 160 x 2 in a chroma row. The loops take their limits from a, so b must be at
        // least as large.
        const int samples = a.planeWidth(plane) * (plane == 0 ? 1 : 2);
        for (int row = 0; row < a.planeHeight(plane); ++row) {
            // Each buffer uses its own row length, since two pictures of the same size may be
            // padded differently.
            const std::uint8_t* x = a.baseAddress(plane) + static_cast<std::size_t>(row) * a.bytesPerRow(plane);
            const std::uint8_t* y = b.baseAddress(plane) + static_cast<std::size_t>(row) * b.bytesPerRow(plane);
            // The bytes are promoted to int before the subtraction, so a negative difference
            // survives until abs.
            for (int i = 0; i < samples; ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
        }
        return worst;
    }

    std::unique_ptr<PipelineStateLibrary> library;
    std::optional<PixelBuffer> input;
};

TEST_F(InputPassPixels, TheInputPassAndTheKernelGiveThePictureBack) {
    const auto back = roundTrip({});
    ASSERT_TRUE(back);
    // The picture is rounded to eight bits as RGBA in the frame and again as YCbCr in the output,
    // so a sample may come back slightly off. Two steps allow for that and still catch a wrong
    // matrix, range or plane order.
    EXPECT_LE(worstDifference(*input, *back, 0), 2);
    EXPECT_LE(worstDifference(*input, *back, 1), 2);
}

TEST_F(InputPassPixels, LookupTablesApplyByIntensity) {
    // Filters read the colour attachment they draw to, which not every GPU offers. The plain round
    // trip above needs no such support.
    SORVEN_REQUIRE_SERVICE(filtersSupported(), "a GPU whose fragment functions read the colour attachment");
    const auto identity = std::make_shared<const Image>(*identityLookupTableImage());
    const auto inverted = std::make_shared<const Image>(*lookupTableImage([](double r, double g, double b) {
        return std::array<double, 3>{1 - r, 1 - g, 1 - b};
    }));
    struct Case {
        const char* name;
        std::shared_ptr<const Image> table;
        double intensity;
        const gpu::TextureLoader* loader;
        bool keepsPicture;
    };
    // Only the third row may change the picture. The second and fourth use the same inverted
    // table, so a picture that stays the same shows that the intensity, or the absence of a
    // texture, held the table back.
    const std::vector<Case> cases{
        {"identity at full intensity", identity, 1.0, defaultTextureLoader(), true},
        {"inverted at zero intensity", inverted, 0.0, defaultTextureLoader(), true},
        {"inverted at full intensity", inverted, 1.0, defaultTextureLoader(), false},
        {"a table that never loaded", inverted, 1.0, nullptr, true},
    };
    for (const auto& c : cases) {
        LUTFilter lut(c.table, c.intensity, c.loader);
        const auto back = roundTrip({&lut});
        ASSERT_TRUE(back) << c.name;
        // The larger of the two planes' differences decides, so a change in luma or in chroma
        // alone is enough to count.
        const int worst = std::max(worstDifference(*input, *back, 0), worstDifference(*input, *back, 1));
        if (c.keepsPicture) {
            EXPECT_LE(worst, 2) << c.name;
        } else {
            // Far above the rounding tolerance: inversion turns the white bar black, which moves
            // its luma by about 255.
            EXPECT_GT(worst, 100) << c.name;
        }
        // With a loader the texture is made even at zero intensity, so the unchanged picture there
        // comes from the mixing and not from a table that was never loaded.
        if (c.loader) {
            ASSERT_NE(lut.lutTexture(), nullptr) << c.name;
            EXPECT_EQ(lut.lutTexture()->label(), "LUT Texture");
        } else {
            EXPECT_EQ(lut.lutTexture(), nullptr) << c.name;
        }
    }
}

TEST_F(InputPassPixels, MonochromeLeavesNoChroma) {
    SORVEN_REQUIRE_SERVICE(filtersSupported(), "a GPU whose fragment functions read the colour attachment");
    // Equal red, green and blue make a grey tint, and full intensity should leave nothing of the
    // bars' colours. With an unequal tint the chroma would not be neutral.
    MonochromeFilter mono(1.0, gpu::Float3{0.5f, 0.5f, 0.5f});
    const auto back = roundTrip({&mono});
    ASSERT_TRUE(back);
    int worst = 0;
    for (int row = 0; row < back->planeHeight(1); ++row) {
        const std::uint8_t* p = back->baseAddress(1) + static_cast<std::size_t>(row) * back->bytesPerRow(1);
        // In eight-bit chroma 128 stands for no colour, for Cb and Cr alike, so the interleaved
        // bytes can be checked in one run. Luma is not looked at.
        for (int i = 0; i < back->planeWidth(1) * 2; ++i) worst = std::max(worst, std::abs(p[i] - 128));
    }
    EXPECT_LE(worst, 2);
}

TEST(PixelBufferBackedYCbCrTexture, RecordsLabelsAndSizes) {
    SORVEN_REQUIRE_GPU();
    test::configureConstantsForTests();  // the shared pool logs
    auto buffer = PixelBuffer::create(PixelFormat::nv12FullRange, 1920, 1080, PixelBufferAttributes{true, 64});
    ASSERT_TRUE(buffer);
    auto record = PixelBufferBackedYCbCrTexture::make("Input", *buffer, gpu::TextureUsage::shaderRead);
    ASSERT_TRUE(record);
    // The given name is only a prefix: the record and its two plane textures each add their own
    // ending.
    EXPECT_EQ(record->label, "Input Texture");
    EXPECT_EQ(record->yTexture->label(), "Input Y Texture");
    EXPECT_EQ(record->yTexture->size(), (Size<std::int64_t>{1920, 1080}));
    EXPECT_EQ(record->yTexture->format(), gpu::TextureFormat::r8Unorm);
    EXPECT_EQ(record->cbCrTexture->label(), "Input CbCr Texture");
    // Chroma has half the size in both directions, 1920 / 2 by 1080 / 2, and two channels per
    // texel where luma has one.
    EXPECT_EQ(record->cbCrTexture->size(), (Size<std::int64_t>{960, 540}));
    EXPECT_EQ(record->cbCrTexture->format(), gpu::TextureFormat::rg8Unorm);
    EXPECT_EQ(record->size, (Size<std::int64_t>{1920, 1080}));

    // The other way to make a record: no buffer is given, so the format and GPU compatibility
    // checked below are the maker's own choice.
    auto pooled =
        PixelBufferBackedYCbCrTexture::make("Output", Size<std::int64_t>{1920, 1080}, gpu::TextureUsage::shaderWrite);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->size, (Size<std::int64_t>{1920, 1080}));
    EXPECT_EQ(pooled->pixelBuffer.pixelFormat(), PixelFormat::nv12FullRange);
    EXPECT_TRUE(pooled->pixelBuffer.isGpuCompatible());
}

TEST(PixelBufferBackedYCbCrTexture, RefusesOtherBuffersInValidationOrder) {
    SORVEN_REQUIRE_GPU();
    test::configureConstantsForTests();
    std::vector<std::string> errors;
    // The callback writes to errors by reference. As errors is declared before watch, it is
    // destroyed after it.
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    struct Case {
        PixelFormat format;
        bool gpuCompatible;
        const char* expected;
    };
    // Each row breaks a single rule: the first two have GPU-compatible buffers in a wrong format,
    // the last the right format without GPU compatibility. The number in a message belongs to the
    // refused format.
    const std::vector<Case> cases{
        {PixelFormat::nv12VideoRange, true, "Invalid pixelBuffer: invalidFormat(875704438)"},
        {PixelFormat::bgra, true, "Invalid pixelBuffer: invalidFormat(1111970369)"},
        {PixelFormat::nv12FullRange, false, "Invalid pixelBuffer: noIOSurface"},
    };
    for (const auto& c : cases) {
        // Starts every case with an empty list, so the comparison below also demands that a
        // refusal logs exactly one error.
        errors.clear();
        auto buffer = PixelBuffer::create(c.format, 64, 32, PixelBufferAttributes{c.gpuCompatible, 64});
        ASSERT_TRUE(buffer);
        EXPECT_FALSE(PixelBufferBackedYCbCrTexture::make("Input", *buffer, gpu::TextureUsage::shaderRead));
        EXPECT_EQ(errors, std::vector<std::string>{c.expected});
    }
}

TEST(PixelBufferBackedTexture, OnePlaneTakesThePlaneOrBufferSize) {
    SORVEN_REQUIRE_GPU();
    auto mask = PixelBuffer::create(PixelFormat::oneComponent16Half, 256, 144, PixelBufferAttributes{true, 64});
    ASSERT_TRUE(mask);
    auto texture =
        PixelBufferBackedTexture::make("Person Segmentation Mask Texture", *mask, 0, gpu::TextureFormat::r16Float,
                                       gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->texture->label(), "Person Segmentation Mask Texture");
    // A mask has a single plane, so the texture takes the full size of the buffer.
    EXPECT_EQ(texture->texture->size(), (Size<std::int64_t>{256, 144}));

    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 64, 32, PixelBufferAttributes{true, 64});
    auto chroma = PixelBufferBackedTexture::make("Chroma", *picture, 1, gpu::TextureFormat::rg8Unorm,
                                                 gpu::TextureUsage::shaderRead);
    ASSERT_TRUE(chroma);
    // Plane 1 of a 64 x 32 picture is half as large each way, so the size must come from the plane
    // and not from the buffer.
    EXPECT_EQ(chroma->texture->size(), (Size<std::int64_t>{32, 16}));

    auto cpuOnly = PixelBuffer::create(PixelFormat::oneComponent16Half, 16, 16);
    // The cache is shared by the process and already holds entries from above and perhaps from
    // other tests, so the count is compared with itself and not with a fixed number.
    const auto cached = SharedGpu::pixelBufferTextureCache()->cachedTextureCount();
    EXPECT_FALSE(PixelBufferBackedTexture::make("Mask", *cpuOnly, 0, gpu::TextureFormat::r16Float,
                                                gpu::TextureUsage::shaderRead));
    EXPECT_EQ(SharedGpu::pixelBufferTextureCache()->cachedTextureCount(), cached) << "the cache is left untouched";
}

}  // namespace
}  // namespace sorven
