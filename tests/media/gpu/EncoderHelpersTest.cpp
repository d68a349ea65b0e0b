// Encoding helpers against a recording command buffer: payload sizes, the
// conversion's dispatch, and scopes that do nothing without an encoder.
#include <gtest/gtest.h>

#include "GpuTestDevice.h"
#include "RecordingCommandBuffer.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/RgbaToYCbCrKernel.h"

namespace sorven::gpu {
namespace {

using test::RecordingCommandBuffer;

TEST(EncoderHelpersTest, InlineValuesPassTheirStride) {
    RecordingCommandBuffer buffer;
    // The pass must not be null, or the body would be skipped. A default one is enough because the
    // recording buffer notes the calls and draws nothing.
    encodeRenderPass(buffer, &buffer.passes.emplace_back(), [](RenderCommandEncoder& encoder) {
        const auto quad = textureVertices(Rect::make(0, 0, 1920, 1080));
        // Given as a span, the whole array is one payload: four vertices of 16 bytes make 64. The
        // masked vertices below take 24 bytes each, so 96.
        setVertexValue<TextureVertex>(encoder, std::span<const TextureVertex>(quad), vertexIndexFrameRectangle);
        setVertexValue(encoder, VertexUniforms{viewMatrix({1920, 1080})}, vertexIndexUniforms);
        const MaskedTextureVertex masked[4]{};
        setVertexValue<MaskedTextureVertex>(encoder, std::span<const MaskedTextureVertex>(masked), vertexIndexVertices);
        setFragmentValue(encoder, MonochromeFilterUniforms{0.5f, {1, 0.5f, 0}}, fragmentIndexUniforms);
        CinematicBlurUniforms blur{};
        blur.invertDepth = true;
        setFragmentValue(encoder, blur, fragmentIndexUniforms);
        setFragmentValue(encoder, ContrastFilterUniforms{static_cast<float>(1.1)}, fragmentIndexUniforms);
        setFragmentValue(encoder, std::int64_t{3}, fragmentIndexDepthTextureCount);
    });
    const auto& events = *buffer.events;
    // Seven values set by the body, and the end that the scope adds after it.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].bytes.size(), 64u);
    EXPECT_EQ(events[0].index, 0u);
    EXPECT_EQ(events[1].bytes.size(), 64u);
    EXPECT_EQ(events[2].bytes.size(), 96u);
    const auto& mono = events[3].bytes;
    // The color starts at byte 16 and not right after the 4-byte intensity, as the shader's layout
    // aligns a three-part vector to 16. That gives 32 bytes, with red at 16 and green at 20.
    ASSERT_EQ(mono.size(), 32u);
    float value;
    std::memcpy(&value, mono.data(), 4);
    EXPECT_EQ(value, 0.5f);
    std::memcpy(&value, mono.data() + 16, 4);
    EXPECT_EQ(value, 1.0f);
    std::memcpy(&value, mono.data() + 20, 4);
    EXPECT_EQ(value, 0.5f);
    // The flag sits at byte 20, and padding brings the size to 24. The padded size has to be
    // passed, not just the 21 bytes in use.
    ASSERT_EQ(events[4].bytes.size(), 24u);
    EXPECT_EQ(events[4].bytes[20], 1);
    std::memcpy(&value, events[5].bytes.data(), 4);
    // 1.1 has no exact float value; this is the nearest one, written out in full.
    EXPECT_EQ(value, 1.10000002384185791015625f);
    // The count goes over as a 64-bit integer, so 8 bytes and not 4.
    EXPECT_EQ(events[6].bytes.size(), 8u);
    EXPECT_EQ(events[6].index, 1u);
    EXPECT_EQ(events[7].kind, "end");
}

TEST(EncoderHelpersTest, ConversionDispatchCoversEveryPixel) {
    // The pipeline state and textures are real, hence the need for a GPU, but the dispatch is
    // recorded and not run.
    SORVEN_REQUIRE_GPU();
    auto device = sorven::test::gpuTestDevice();
    std::string error;
    const std::shared_ptr<const ComputePipelineState> state = makeRgbaToYCbCrPipelineState(*device, &error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->threadsPerThreadgroup(), rgbaToYCbCrThreadsPerThreadgroup);
    // The group counts are the size divided by 16, rounded up. 1080 / 16 = 67.5 needs 68 groups,
    // 1921 needs 121 where 1920 needs 120, and 17 x 1 needs 2 x 1. Rounding down would leave the
    // right and bottom edges unconverted.
    const struct {
        int width, height;
        GridSize groups;
    } rows[] = {{1920, 1080, {120, 68, 1}}, {1921, 1081, {121, 68, 1}}, {16, 16, {1, 1, 1}}, {17, 1, {2, 1, 1}}};
    for (const auto& row : rows) {
        auto rgba =
            device->makeTexture({TextureFormat::bgra8Unorm, row.width, row.height, TextureUsage::shaderRead, "RGBA"});
        auto y = device->makeTexture({TextureFormat::r8Unorm, row.width, row.height, TextureUsage::shaderWrite, "Y"});
        // The chroma size is half, rounded up, so an odd last column or row still has a sample:
        // 1921 x 1081 gives 961 x 541.
        auto cbCr = device->makeTexture(
            {TextureFormat::rg8Unorm, (row.width + 1) / 2, (row.height + 1) / 2, TextureUsage::shaderWrite, "CbCr"});
        // A fresh recorder for each size, so that the event positions below start at 0 again.
        RecordingCommandBuffer buffer;
        encodeRGBAToYCbCr(buffer, state, rgba, y, cbCr);
        const auto& events = *buffer.events;
        ASSERT_EQ(buffer.kinds(),
                  (std::vector<std::string>{"label", "state", "texture", "texture", "texture", "dispatch", "end"}));
        EXPECT_EQ(events[0].name, "RGBA to YCbCr");
        EXPECT_EQ(events[1].name, "rgbaToYCbCrKernel");
        EXPECT_EQ(events[2].name, "RGBA");
        EXPECT_EQ(events[3].name, "Y");
        // The chroma texture is bound last, at index 2, after the source and the luma texture.
        EXPECT_EQ(events[4].index, 2u);
        EXPECT_EQ(events[5].groups, row.groups) << row.width << "x" << row.height;
        EXPECT_EQ(events[5].threads, (GridSize{16, 16, 1}));
    }
}

TEST(EncoderHelpersTest, ScopesDoNothingWithoutAnEncoderOrState) {
    RecordingCommandBuffer buffer;
    // From here the buffer opens no encoder. All three scopes must then skip their body, although
    // the render pass they are given is not null.
    buffer.opensEncoders = false;
    bool ran = false;
    RenderPassDescriptor pass;
    encodeRenderPass(buffer, &pass, [&](RenderCommandEncoder&) { ran = true; });
    encodeCompute(buffer, [&](ComputeCommandEncoder&) { ran = true; });
    encodeBlit(buffer, [&](BlitCommandEncoder&) { ran = true; });
    EXPECT_FALSE(ran);
    buffer.opensEncoders = true;
    // Encoders open again, so it is the missing descriptor that stops this pass and the missing
    // state that stops the conversion. The conversion must give up before it touches its null
    // textures.
    encodeRenderPass(buffer, nullptr, [&](RenderCommandEncoder&) { ran = true; });
    encodeRGBAToYCbCr(buffer, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(ran);
    // Not even an end may be recorded, because nothing was opened.
    EXPECT_TRUE(buffer.events->empty());
    // With an encoder the body runs between opening and the end.
    encodeBlit(buffer, [&](BlitCommandEncoder& encoder) {
        ran = true;
        encoder.pushDebugGroup("Synchronize Output");
        encoder.popDebugGroup();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(buffer.kinds(), (std::vector<std::string>{"push", "pop", "end"}));
}

TEST(EncoderHelpersTest, RenderPassTakesEachAttachmentsActions) {
    SORVEN_REQUIRE_GPU();
    auto device = sorven::test::gpuTestDevice();
    auto a = device->makeTexture({TextureFormat::bgra8Unorm, 4, 4, TextureUsage::renderTarget, "A"});
    auto b = device->makeTexture({TextureFormat::rgba16Float, 4, 4, TextureUsage::renderTarget, "B"});
    // Three load actions for two textures: the surplus one is ignored, and each texture takes the
    // actions at its own position.
    const auto pass = makeRenderPassDescriptor({a, b}, {StoreAction::store, StoreAction::dontCare},
                                               {LoadAction::clear, LoadAction::load, LoadAction::dontCare});
    ASSERT_EQ(pass.colorAttachments.size(), 2u);
    EXPECT_EQ(pass.colorAttachments[0].texture, a);
    EXPECT_EQ(pass.colorAttachments[0].loadAction, LoadAction::clear);
    EXPECT_EQ(pass.colorAttachments[1].storeAction, StoreAction::dontCare);
    EXPECT_EQ(pass.colorAttachments[1].loadAction, LoadAction::load);
    // No clear color was given, so this is the default, which is opaque.
    EXPECT_EQ(pass.colorAttachments[0].clearColor.alpha, 1.0);
    EXPECT_EQ(a->size(), (Size<std::int64_t>{4, 4}));
    EXPECT_EQ(a->doubleSize(), (Size<double>{4, 4}));
    // Too few actions are fatal, unlike too many load actions: one store action for two textures
    // ends the process. The statement runs in a child process, and the empty pattern accepts
    // whatever it prints.
    EXPECT_DEATH(makeRenderPassDescriptor({a, b}, {StoreAction::store}, {LoadAction::clear, LoadAction::clear}), "");
}

}  // namespace
}  // namespace sorven::gpu
