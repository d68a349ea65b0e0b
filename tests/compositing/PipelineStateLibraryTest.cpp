/*
 * Covers two layers of pipeline setup: a state library that builds render pipeline states from
 * named shader functions and caches them, and the helpers that fill in vertex layouts and blend
 * factors. The device tests open a shader bundle, build a state library on it and ask for states
 * by type. The shader library's request counter then shows what was reused. Failure cases work on
 * a temporary copy of the bundle with a function left out or replaced. The descriptor tests
 * compare filled-in structures and need no device.
 */
#include "kit/compositing/PipelineStateLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CompositingTestSupport.h"
#include "kit/core/Log.h"

namespace sorven {
namespace {

using Type = PipelineStateLibrary::RenderPipelineStateType;

// Pins the size of the catalogue as well as its first and last entry, so adding, removing or
// moving a type at either end means changing these numbers too. The label comparison ties each
// built state to the name used in logs and failure messages.
TEST(PipelineStateLibrary, EveryCatalogueStateAndTheKernelBuildOnTheDevice) {
    SORVEN_REQUIRE_GPU();
    auto library = test::stateLibrary(ShaderLibrary::open(test::builtBundle()));
    const auto& cases = PipelineStateLibrary::allCases();
    ASSERT_EQ(cases.size(), 19u);
    EXPECT_EQ(cases.front(), Type::yCbCrToRGBA);
    EXPECT_EQ(cases.back(), Type::partyFilter);
    for (Type type : cases) {
        auto state = library->renderPipelineState(type);
        ASSERT_NE(state, nullptr) << PipelineStateLibrary::name(type);
        EXPECT_EQ(state->label(), PipelineStateLibrary::name(type));
    }
    EXPECT_NE(library->rgbaToYCbCr(), nullptr);

    // The first blur pass writes two images in one draw, hence two attachments. They hold
    // intermediate values, so they use half floats and replace the old content instead of blending
    // with it.
    const auto blur = library->renderPipelineState(Type::cinematicBlurFirstBlurPass)->colorAttachments();
    ASSERT_EQ(blur.size(), 2u);
    for (const auto& attachment : blur) {
        EXPECT_EQ(attachment.format, gpu::TextureFormat::rgba16Float);
        EXPECT_FALSE(attachment.blendingEnabled);
    }
    // A source factor of one means the quad's colours are expected to be premultiplied by alpha
    // already.
    const auto quad = library->renderPipelineState(Type::texture)->colorAttachments();
    ASSERT_EQ(quad.size(), 1u);
    EXPECT_TRUE(quad[0].blendingEnabled);
    EXPECT_EQ(quad[0].sourceRGBBlendFactor, gpu::BlendFactor::one);
}

// The counter moves when a function is requested from the shader library, so a hit in the state
// library's own function cache leaves it alone. Two states with two functions each give 3
// requests, not 4, because the vertex function is shared. Asking for both states again returns the
// same pointers and leaves the count at 3.
TEST(PipelineStateLibrary, StatesAndSharedFunctionsAreMadeOnce) {
    SORVEN_REQUIRE_GPU();
    auto shaders = ShaderLibrary::open(test::builtBundle());
    auto library = test::stateLibrary(shaders);
    auto input = library->renderPipelineState(Type::yCbCrToRGBA);  // textureVertex, yCbCrToRGBAFragment
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(shaders->functionRequests(), 2u);
    auto quad = library->renderPipelineState(Type::texture);  // textureVertex cached; textureFragment
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(shaders->functionRequests(), 3u);
    EXPECT_EQ(library->renderPipelineState(Type::texture), quad);
    EXPECT_EQ(library->renderPipelineState(Type::yCbCrToRGBA), input);
    EXPECT_EQ(shaders->functionRequests(), 3u);
}

TEST(PipelineStateLibrary, AMissingFragmentFunctionFailsItsStatesForGood) {
    SORVEN_REQUIRE_GPU();
    test::TempDir dir;
    auto shaders = test::bundleCopy(dir, {"textureFragment"});
    ASSERT_NE(shaders, nullptr);
    auto library = test::stateLibrary(shaders);

    EXPECT_EQ(library->renderPipelineState(Type::texture), nullptr);
    // The failed build leaves no vertex function in the cache, although textureVertex is present
    // in the copy and yCbCrToRGBA builds with it further down.
    EXPECT_FALSE(library->hasCachedFunction("textureVertex"));
    const auto asked = shaders->functionRequests();
    EXPECT_EQ(library->renderPipelineState(Type::texture), nullptr);
    EXPECT_EQ(shaders->functionRequests(), asked) << "a failed slot is never retried";

    // This state builds from the full bundle, so its failure here shows that it depends on the
    // same absent fragment function.
    EXPECT_EQ(library->renderPipelineState(Type::cbCrResize), nullptr);
    // Other states are unaffected.
    EXPECT_NE(library->renderPipelineState(Type::yCbCrToRGBA), nullptr);
    EXPECT_NE(library->renderPipelineState(Type::maskedTexture), nullptr);
}

TEST(PipelineStateLibrary, ACompileErrorGivesNoStateAndOneDebugEntry) {
    SORVEN_REQUIRE_GPU();
    test::TempDir dir;
    auto library = test::stateLibrary(test::bundleCopy(dir, {}, {{"contrastFilterFragment", "void main() { oops }"}}));
    // The log is shared by the whole process, so entries are filtered by the state's name. The
    // vector is declared before the subscription whose closure refers to it, and so is destroyed
    // after it.
    std::vector<Log::Entry> entries;
    auto subscription = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.message.find("contrastFilter") != std::string::npos) entries.push_back(entry);
    });
    EXPECT_EQ(library->renderPipelineState(Type::contrastFilter), nullptr);
    EXPECT_EQ(library->renderPipelineState(Type::contrastFilter), nullptr);
    // Two requests but one entry: the second request is answered from the failed slot without
    // compiling or logging again.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, Log::Level::debug);
}

TEST(PipelineStateLibrary, NoShaderLibraryMeansNoStates) {
    // A null shader library is a valid argument; lookups then return null instead of crashing.
    PipelineStateLibrary library(SharedGpu::device(), nullptr);
    EXPECT_EQ(library.renderPipelineState(Type::texture), nullptr);
    EXPECT_EQ(library.rgbaToYCbCr(), nullptr);
    EXPECT_EQ(ShaderLibrary::open("/nonexistent/folder"), nullptr);
}

TEST(ShaderLibrary, TheBundleIsNeverTakenFromTheWorkingDirectory) {
    test::TempDir dir;
    const auto planted = dir / std::string(ShaderLibrary::bundleName);
    std::filesystem::create_directories(planted);
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, because a failing ASSERT returns at once and would leave later tests inside a
    // temporary folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto found = ShaderLibrary::locateBundle();
    std::filesystem::current_path(previous);
    ASSERT_TRUE(found.has_value());
    // Both paths are made canonical first, since two spellings of one folder, for instance through
    // a symbolic link, would otherwise compare as different and let the check pass wrongly.
    EXPECT_NE(std::filesystem::weakly_canonical(*found), std::filesystem::weakly_canonical(planted));
    EXPECT_NE(ShaderLibrary::open(*found)->makeFunction("textureVertex"), nullptr);
    EXPECT_EQ(ShaderLibrary::open(*found)->makeFunction("../textureVertex"), nullptr);
}

TEST(PipelineDescriptors, VertexLayoutsAlignEachAttributeWithoutRoundingTheStride) {
    struct Case {
        std::vector<VertexFormat> formats;
        std::vector<std::size_t> offsets;
        std::size_t stride;
    };
    using F = VertexFormat;
    // Each offset is rounded up to the attribute's own alignment. A float1 ends at byte 4, so the
    // float2 after it starts at 8 and the stride is 16. In the last row the float1 ends at byte 12
    // and the stride stays 12, although float2 aligns to 8.
    const std::vector<Case> cases{
        {{F::float2, F::float4}, {0, 16}, 32},
        {{F::float2, F::float2}, {0, 8}, 16},
        {{F::float1, F::float2}, {0, 8}, 16},
        {{F::float2, F::float1}, {0, 8}, 12},
    };
    for (const auto& c : cases) {
        const auto descriptor = VertexDescriptor::make(c.formats);
        ASSERT_EQ(descriptor.attributes.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(descriptor.attributes[i].offset, c.offsets[i]);
            EXPECT_EQ(descriptor.attributes[i].bufferIndex, 0u);
        }
        EXPECT_EQ(descriptor.stride, c.stride);
    }
    // The threadsafe style runs the death statement in a freshly started copy of the test program,
    // which matters when other threads may already exist in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(stride(VertexFormat::half2), "Unimplemented vertex format");
}

TEST(PipelineDescriptors, BlendModesSetTheAttachmentFactors) {
    using gpu::BlendFactor;
    // No device takes part: make only fills in a description, so these strings need not be real
    // shader code. Formats and blend modes pair up by index, giving one attachment for each mode.
    const ShaderFunction vertex{"v", "v"}, fragment{"f", "f"};
    const auto description = RenderPipelineDescription::make(
        VertexDescriptor::make({VertexFormat::float2}), 1,
        {gpu::TextureFormat::bgra8Unorm, gpu::TextureFormat::bgra8Unorm, gpu::TextureFormat::bgra8Unorm}, vertex,
        fragment, {BlendMode::premultipliedAlpha, BlendMode::alpha, BlendMode::none});
    const auto& a = description.gpu.colorAttachments;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[0].blendingEnabled);
    EXPECT_EQ(a[0].sourceRGBBlendFactor, BlendFactor::one);
    EXPECT_EQ(a[0].sourceAlphaBlendFactor, BlendFactor::one);
    EXPECT_EQ(a[0].destinationRGBBlendFactor, BlendFactor::oneMinusSourceAlpha);
    EXPECT_EQ(a[0].destinationAlphaBlendFactor, BlendFactor::oneMinusSourceAlpha);
    EXPECT_TRUE(a[1].blendingEnabled);
    EXPECT_EQ(a[1].sourceRGBBlendFactor, BlendFactor::sourceAlpha);
    EXPECT_EQ(a[1].sourceAlphaBlendFactor, BlendFactor::sourceAlpha);
    EXPECT_EQ(a[1].destinationRGBBlendFactor, BlendFactor::oneMinusSourceAlpha);
    EXPECT_FALSE(a[2].blendingEnabled);
    EXPECT_EQ(description.gpu.vertexSource, "v");
    EXPECT_EQ(description.gpu.fragmentSource, "f");
}

}  // namespace
}  // namespace sorven
