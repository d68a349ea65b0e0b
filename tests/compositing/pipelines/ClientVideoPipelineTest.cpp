// The phone-side compositor and its depth blur: pass-through, depth
// textures, focus, the blur's passes as recorded and a blurred frame on the
// real GL device.
#include "kit/compositing/pipelines/ClientVideoPipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../CompositingTestSupport.h"
#include "PipelineTestSupport.h"
#include "kit/compositing/Filter.h"
#include "kit/compositing/pipelines/CinematicBlur.h"
#include "media/gpu/RecordingCommandBuffer.h"

namespace sorven {
namespace {

using gpu::test::RecordedEvent;

// A depth map of `format` (32- or 16-bit floats) holding `value` everywhere.
std::optional<PixelBuffer> depthMap(PixelFormat format, int width, int height, float value) {
    auto map = PixelBuffer::create(format, width, height, PixelBufferAttributes{true, 64});
    if (!map) return std::nullopt;
    // The 16-bit branch can write two values: exactly 0.5, or 1.0 for anything else. Use a 32-bit
    // format for other depths, as the focus test does with 0.3.
    const bool half = format == PixelFormat::depthFloat16 || format == PixelFormat::disparityFloat16;
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytesPerRow because a buffer may pad its rows beyond width ×
        // pixel size.
        std::uint8_t* row = map->mutableBaseAddress(0) + static_cast<std::size_t>(y) * map->bytesPerRow(0);
        for (int x = 0; x < width; ++x) {
            if (half) {
                const std::uint16_t bits = value == 0.5f ? 0x3800 : 0x3C00;  // 0.5 or 1.0
                std::memcpy(row + x * 2, &bits, 2);
            } else {
                std::memcpy(row + x * 4, &value, 4);
            }
        }
    }
    return map;
}

// Returns null after a recorded failure: an ASSERT cannot be used in a function that returns a
// value.
DepthDataPtr depthData(PixelFormat format, int width, int height, float value) {
    auto map = depthMap(format, width, height, value);
    EXPECT_TRUE(map);
    return map ? std::make_shared<const DepthData>(DepthData{*map}) : nullptr;
}

// Reads the raw bytes of a recorded event back as a T, which must be trivially copyable. A size
// mismatch is reported but does not stop the test, so the copy is limited to the smaller size and
// stays inside both objects.
template <class T>
T recorded(const RecordedEvent& event) {
    T value{};
    EXPECT_EQ(event.bytes.size(), sizeof(T));
    std::memcpy(&value, event.bytes.data(), std::min(sizeof(T), event.bytes.size()));
    return value;
}

TEST(CinematicBlur, StepsAreTheBlurAmountInPixelsOfTheFrame) {
    const CinematicBlur blur;
    EXPECT_EQ(blur.blurAmount, 14.0);
    // Each direction is 14 pixels long, divided by the width for x and the height for y: 14 / 1080
    // = 0.01296 downwards or upwards, and 14 × 0.866 / 1920 = 0.00631 sideways on the diagonal.
    // The tiny x is a rounding remainder, not zero. EXPECT_FLOAT_EQ allows a few units in the last
    // place, so a change in how the angle is computed can break this line.
    const auto first = blur.firstPassUniforms({1920, 1080}, false);
    EXPECT_FLOAT_EQ(first.verticalBlurDirection.x, 5.505055e-10f);
    EXPECT_FLOAT_EQ(first.verticalBlurDirection.y, 0.0129629625f);
    EXPECT_FLOAT_EQ(first.diagonalBlurDirection.x, 0.006314769f);
    EXPECT_FLOAT_EQ(first.diagonalBlurDirection.y, -0.0064814813f);
    EXPECT_EQ(first.focusDistance, 0.0f);
    const auto second = blur.secondPassUniforms({1920, 1080}, true);
    // The second pass starts from the first pass's diagonal and adds its mirror image in x.
    // Together the passes use three directions 120 degrees apart.
    EXPECT_EQ(second.verticalBlurDirection, first.diagonalBlurDirection);
    EXPECT_FLOAT_EQ(second.diagonalBlurDirection.x, 14.0f * -0.8660253f / 1920);
    EXPECT_FLOAT_EQ(second.diagonalBlurDirection.y, 14.0f * -0.50000024f / 1080);
    EXPECT_TRUE(second.invertDepth);
}

class ClientPipelineGpu : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        test::configureConstantsForTests();
        // The pipeline is made from this library, so the library has to exist first.
        library = test::stateLibrary(ShaderLibrary::open(test::builtBundle()));
        pipeline = ClientVideoPipeline::make(clock, *library);
    }

    // Turns the completion-based render into a plain call: the test goes on once the frame is
    // finished, and can then look at the pipeline's state.
    std::optional<SampleBuffer> compose(const SampleBuffer& input) {
        test::FrameWait wait;
        pipeline->render(input, wait.completion());
        return wait.get();
    }

    // Members are destroyed in reverse order, so the fixture lets go of the pipeline before the
    // library and the clock it was made with. Keep this order.
    VirtualClock clock;
    std::unique_ptr<PipelineStateLibrary> library;
    std::shared_ptr<ClientVideoPipeline> pipeline;
};

TEST_F(ClientPipelineGpu, EncodesTheMaskAndBothBlurPasses) {
    SORVEN_REQUIRE_SERVICE(filtersSupported(), "a GPU whose fragment functions read the colour attachment");
    CinematicBlur blur;
    auto frame =
        SharedGpu::device()->makeTexture({gpu::TextureFormat::bgra8Unorm, 1920, 1080,
                                          gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, "Frame"});
    auto depth = depthData(PixelFormat::disparityFloat16, 64, 48, 1.0f);
    auto depthTexture = PixelBufferBackedTexture::make("Depth Texture", depth->depthDataMap, 0,
                                                       gpu::TextureFormat::r16Float, gpu::TextureUsage::shaderRead);
    ASSERT_TRUE(frame && depthTexture);

    {  // Without targets or depth textures nothing is encoded.
        gpu::test::RecordingCommandBuffer buffer;
        blur.render(buffer, frame, {depthTexture->texture}, true, std::nullopt, *library);
        // Creates the two intermediate targets for the frame size; render does not make them
        // itself. The next call therefore has targets but an empty depth list, and must still
        // encode nothing.
        blur.updateTextures({1920, 1080});
        blur.render(buffer, frame, {}, true, std::nullopt, *library);
        EXPECT_TRUE(buffer.passes.empty());
    }
    ASSERT_TRUE(blur.verticalTexture && blur.diagonalTexture);
    EXPECT_EQ(blur.verticalTexture->format(), gpu::TextureFormat::rgba16Float);
    EXPECT_EQ(blur.diagonalTexture->label(), "Cinematic Blur Diagonal Texture");
    const auto kept = blur.verticalTexture;
    blur.updateTextures({1920, 1080});
    EXPECT_EQ(blur.verticalTexture, kept) << "same size: kept";

    gpu::test::RecordingCommandBuffer buffer;
    // The same depth texture is passed twice so that the recorded count and the binding slots can
    // be told apart from the case of a single texture.
    blur.render(buffer, frame, {depthTexture->texture, depthTexture->texture}, true, std::nullopt, *library);
    // The mask pass draws onto the frame and loads it first, so the picture survives. The first
    // blur pass fills both intermediate targets at once without loading their old content, and the
    // second writes the result back into the frame.
    ASSERT_EQ(buffer.passes.size(), 3u);
    const auto& mask = buffer.passes[0].colorAttachments;
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0].texture, frame);
    EXPECT_EQ(mask[0].loadAction, gpu::LoadAction::load);
    const auto& first = buffer.passes[1].colorAttachments;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].texture, blur.verticalTexture);
    EXPECT_EQ(first[1].texture, blur.diagonalTexture);
    EXPECT_EQ(first[1].loadAction, gpu::LoadAction::dontCare);
    EXPECT_EQ(buffer.passes[2].colorAttachments.at(0).texture, frame);

    std::vector<std::string> labels;
    std::vector<gpu::CinematicBlurUniforms> uniforms;
    std::vector<std::pair<std::size_t, std::string>> maskTextures;
    // Starts at −1 because a pass's label event moves it on, so the first label makes it 0. This
    // relies on each pass being labelled once, before its other events.
    int pass = -1;
    for (const auto& event : *buffer.events) {
        if (event.kind == "label") labels.push_back(event.name), ++pass;
        // Each of the three passes sends one uniform block, so the index in this list is also the
        // pass number.
        if (event.kind == "fragmentBytes" && event.index == gpu::fragmentIndexUniforms)
            uniforms.push_back(recorded<gpu::CinematicBlurUniforms>(event));
        if (event.kind == "fragmentBytes" && event.index == gpu::fragmentIndexDepthTextureCount) {
            EXPECT_EQ(pass, 0);
            EXPECT_EQ(recorded<std::int64_t>(event), 2);
        }
        // Slots are collected for the mask pass alone. If the frame were bound there as a texture,
        // an extra pair would appear in the list.
        if (event.kind == "fragmentTexture" && pass == 0) maskTextures.emplace_back(event.index, event.name);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Cinematic Blur Mask Pass", "Cinematic Blur First Blur Pass",
                                                "Cinematic Blur Second Blur Pass"}));
    ASSERT_EQ(uniforms.size(), 3u);
    EXPECT_EQ(uniforms[0].focusDistance, 0.5f) << "no face: the default focus";
    EXPECT_TRUE(uniforms[0].invertDepth);
    EXPECT_EQ(uniforms[1].verticalBlurDirection, blur.firstPassUniforms({1920, 1080}, true).verticalBlurDirection);
    // The frame is read by framebuffer fetch, never sampled while attached.
    EXPECT_EQ(maskTextures,
              (std::vector<std::pair<std::size_t, std::string>>{{1, "Depth Texture"}, {2, "Depth Texture"}}));
}

TEST_F(ClientPipelineGpu, PassesThroughWithoutBlurAtTheOutputSize) {
    // 1920 × 1080 is the default output size. The picture has to match it, because a different
    // size would need scaling and could not be passed through.
    auto picture = test::solidPicture(1920, 1080, {10, 200, 30, 255});
    ASSERT_TRUE(picture);
    const auto input = test::sample(*picture, 1.0);
    const auto output = compose(*input);
    ASSERT_TRUE(output);
    // Equal base addresses mean that the output shares the input's pixel memory, so nothing was
    // drawn or copied.
    EXPECT_EQ(output->imageBuffer()->baseAddress(0), picture->baseAddress(0));
    EXPECT_EQ(pipeline->renderedSampleBuffer.get()->imageBuffer()->baseAddress(0), picture->baseAddress(0));
    // The pass-through path must also give its place back, or a realtime pipeline would soon
    // refuse frames.
    EXPECT_EQ(pipeline->numberOfFramesInFlight.value(), 0u);

    pipeline->updateWithSettings(ClientVideoPipelineSettings(true));
    pipeline->updateWithSettings(ClientVideoPipelineSettings(std::nullopt));
    EXPECT_TRUE(pipeline->cinematicBlurIsEnabled()) << "no value keeps the flag";
    // No depth data has been queued, yet turning the blur on is enough to leave the pass-through
    // path and produce a new buffer.
    const auto blurred = compose(*input);
    ASSERT_TRUE(blurred);
    EXPECT_NE(blurred->imageBuffer()->baseAddress(0), picture->baseAddress(0)) << "blur on: composed";
}

TEST_F(ClientPipelineGpu, DepthTexturesFollowTheQueue) {
    EXPECT_EQ(ClientVideoPipeline::depthTextureFormat(PixelFormat::depthFloat32), gpu::TextureFormat::r32Float);
    EXPECT_EQ(ClientVideoPipeline::depthTextureFormat(PixelFormat::disparityFloat32), gpu::TextureFormat::r32Float);
    EXPECT_EQ(ClientVideoPipeline::depthTextureFormat(PixelFormat::depthFloat16), gpu::TextureFormat::r16Float);
    EXPECT_EQ(ClientVideoPipeline::depthTextureFormat(PixelFormat::bgra), gpu::TextureFormat::bgra8Unorm);
    EXPECT_EQ(ClientVideoPipeline::depthTextureFormat(PixelFormat::disparityFloat16), gpu::TextureFormat::r16Float);
    // Disparity is the inverse of distance, so near things have large values and the blur has to
    // flip them; plain depth needs no flip.
    EXPECT_TRUE(ClientVideoPipeline::isInvertedDepth(PixelFormat::disparityFloat16));
    EXPECT_TRUE(ClientVideoPipeline::isInvertedDepth(PixelFormat::disparityFloat32));
    EXPECT_FALSE(ClientVideoPipeline::isInvertedDepth(PixelFormat::depthFloat16));

    // The two maps get different formats and are queued 100 ms apart on the virtual clock, so they
    // can be told apart by order, by texture format and by age.
    const auto older = depthData(PixelFormat::disparityFloat16, 64, 48, 0.5f);
    pipeline->depthDataQueue.enqueue(older);
    clock.advance(std::chrono::milliseconds(100));
    const auto newer = depthData(PixelFormat::depthFloat32, 64, 48, 0.5f);
    pipeline->depthDataQueue.enqueue(newer);
    VideoPipeline::pipelineQueue().sync([&] {
        SORVEN_DCHECK_RUN_ON(VideoPipeline::pipelineQueue());
        pipeline->updateDepthDataTextures();
        const auto& textures = pipeline->depthDataTextures();
        ASSERT_EQ(textures.size(), 2u);
        EXPECT_EQ(textures[0].first, older) << "oldest first";
        EXPECT_EQ(textures[0].second.texture->format(), gpu::TextureFormat::r16Float);
        EXPECT_EQ(textures[0].second.texture->label(), "Depth Texture");
        EXPECT_EQ(textures[1].second.texture->format(), gpu::TextureFormat::r32Float);
    });
    // Kept while it is second in the list. Once the older entry is gone it moves to index 0, and
    // the comparison below shows that textures are matched to their depth data and not to a
    // position.
    const auto newerTexture =
        VideoPipeline::pipelineQueue().sync([&] { return pipeline->depthDataTextures()[1].second.texture; });
    // At the first update the older map was 100 ms old and still present; at 160 ms it must be
    // gone, while the newer one is just 60 ms old.
    clock.advance(std::chrono::milliseconds(60));  // the older one is 0.16 s old now
    VideoPipeline::pipelineQueue().sync([&] {
        SORVEN_DCHECK_RUN_ON(VideoPipeline::pipelineQueue());
        pipeline->updateDepthDataTextures();
        const auto& textures = pipeline->depthDataTextures();
        ASSERT_EQ(textures.size(), 1u);
        EXPECT_EQ(textures[0].first, newer);
        EXPECT_EQ(textures[0].second.texture, newerTexture) << "not wrapped again";
    });
}

TEST_F(ClientPipelineGpu, FocusIsTheDepthUnderTheFirstFacePlusAQuarter) {
    const auto map = depthMap(PixelFormat::depthFloat32, 640, 480, 0.3f);
    ASSERT_TRUE(map);
    EXPECT_FALSE(pipeline->focusDistance(*map)) << "no face";
    pipeline->faceObservationsQueue.enqueue({FaceObservation{Rect::make(0.4, 0.4, 0.2, 0.2), 1.0f}});
    // The face's centre (0.5, 0.5) falls on pixel (320, 240), where the depth is 0.3, and 0.3 +
    // 0.25 = 0.55.
    EXPECT_FLOAT_EQ(*pipeline->focusDistance(*map), 0.55f);
    pipeline->faceObservationsQueue.enqueue({FaceObservation{Rect::make(0.9, 0.4, 0.2, 0.2), 1.0f}});
    // The newer observation takes over. Its centre is at x = 1.0, which is column 640 of a map
    // whose columns end at 639, so a depth of 0.5 is used in place of a reading: 0.5 + 0.25 =
    // 0.75.
    EXPECT_FLOAT_EQ(*pipeline->focusDistance(*map), 0.75f) << "x = 640 lies outside the map";
    // Moves the clock instead of sleeping, so the expiry is tested without a real delay.
    clock.advance(std::chrono::milliseconds(450));
    EXPECT_FALSE(pipeline->focusDistance(*map)) << "an expired face is none";
}

TEST_F(ClientPipelineGpu, ABlurredFrameDiffersFromTheSharpOne) {
    SORVEN_REQUIRE_SERVICE(filtersSupported(), "a GPU whose fragment functions read the colour attachment");
    // Left half black, right half white: the blur softens the edge.
    auto image = test::solidImage(1280, 720, {0, 0, 0, 255});
    ASSERT_TRUE(image);
    // Fills each row from column 640 onwards, at 4 bytes a pixel. All bytes become 255, so the
    // channel order makes no difference to white.
    for (int y = 0; y < 720; ++y)
        std::memset(image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow() + 640 * 4, 255,
                    640 * 4);
    auto picture = image->render(PixelFormat::nv12FullRange);
    ASSERT_TRUE(picture);
    const auto input = test::sample(*picture, 0);

    // Composed before the blur is switched on, to serve as the reference. The input is 1280 × 720,
    // so this frame is scaled to the output size and not passed through.
    const auto sharp = compose(*input);
    pipeline->updateWithSettings(ClientVideoPipelineSettings(true));
    // Far from the default focus everywhere: the whole frame is blurred.
    pipeline->depthDataQueue.enqueue(depthData(PixelFormat::depthFloat16, 160, 90, 1.0f));
    const auto blurred = compose(*input);
    ASSERT_TRUE(sharp && blurred);
    EXPECT_EQ(blurred->imageBuffer()->width(), 1920);
    // Pillarboxed 16:9 into 16:9: the edge sits at column 960.
    const auto sharpEdge = test::pixelAt(*sharp, 950, 540);
    // The edge moves from column 640 to 640 × 1.5 = 960, so column 950 lies 10 pixels inside the
    // black half. That is beyond the softening caused by scaling but within the blur's 14 pixels.
    // The sharp limit is 30 and not 0 to leave room for scaling and colour conversion.
    const auto softEdge = test::pixelAt(*blurred, 950, 540);
    EXPECT_LT(sharpEdge[0], 30);
    EXPECT_GT(softEdge[0], sharpEdge[0] + 20) << "white bled over the edge";
}

}  // namespace
}  // namespace sorven
