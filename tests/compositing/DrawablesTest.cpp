/*
 * Checks the commands that textured quads and the YCbCr draw record, without looking at pixels. A
 * test makes drawables over small labelled textures and hands them to encode, which renders them
 * in order into one recorded pass; the events that come back are picked out by kind and compared.
 * Textures and pipeline states still come from the shared GPU device, so the tests need one
 * although the pass is only recorded. The drawables of a pass share one current state, and the
 * checks on state changes depend on that sharing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CompositingTestSupport.h"
#include "kit/compositing/TexturedQuad.h"
#include "kit/compositing/YCbCrToRGBA.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "media/gpu/RecordingCommandBuffer.h"

namespace sorven {
namespace {

using Type = PipelineStateLibrary::RenderPipelineStateType;
using gpu::test::RecordedEvent;

// The label is the name that a recorded fragmentTexture event carries, so it must differ between
// textures a test wants to tell apart. The 4 x 4 size has no part in the expected vertices, which
// follow from the rectangles.
std::shared_ptr<gpu::Texture> texture(const std::string& label,
                                      gpu::TextureFormat format = gpu::TextureFormat::rgba8Unorm) {
    return SharedGpu::device()->makeTexture({format, 4, 4, gpu::TextureUsage::shaderRead, label});
}

// Encodes `drawables` in one pass of a recording buffer.
std::vector<RecordedEvent> encode(const std::vector<Renderable*>& drawables, PipelineStateLibrary& library) {
    gpu::test::RecordingCommandBuffer buffer;
    auto encoder = buffer.makeRenderCommandEncoder({});
    // Empty at the start, so the first drawable has to set its state; later ones find here what is
    // already set and need not set it again.
    std::optional<Type> current;
    for (auto* drawable : drawables) drawable->render(*encoder, current, library);
    return *buffer.events;
}

std::vector<std::string> namesOf(const std::vector<RecordedEvent>& events, const std::string& kind) {
    std::vector<std::string> names;
    for (const auto& event : events)
        if (event.kind == kind) names.push_back(event.name);
    return names;
}

// The bytes are copied into real vertices because a byte buffer promises no alignment for Vertex.
// Vertex must have the recorded layout: 64 bytes read as 16-byte vertices give four.
template <class Vertex>
std::vector<Vertex> verticesOf(const RecordedEvent& event) {
    std::vector<Vertex> vertices(event.bytes.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), event.bytes.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

std::vector<gpu::Float2> pairs(std::initializer_list<std::pair<float, float>> values) {
    std::vector<gpu::Float2> all;
    for (auto [x, y] : values) all.push_back({x, y});
    return all;
}

class Drawables : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        library = test::stateLibrary(ShaderLibrary::open(test::builtBundle()));
    }
    std::unique_ptr<PipelineStateLibrary> library;
};

TEST_F(Drawables, APassSetsEachStateOnceAndWrapsEveryDrawInItsGroup) {
    YCbCrToRGBA input(Type::yCbCrToRGBA, texture("Input Y Texture", gpu::TextureFormat::r8Unorm),
                      texture("Input CbCr Texture", gpu::TextureFormat::rg8Unorm), Rect::make(0, 0, 1920, 1080),
                      Rect::make(0, 0, 1, 1));
    TexturedQuad first(Rect::make(10, 10, 100, 50), texture("First"));
    TexturedQuad second(Rect::make(200, 10, 100, 50), texture("Second"));
    TexturedQuad masked(Rect::make(400, 10, 100, 50), texture("Masked"), texture("Mask", gpu::TextureFormat::r16Float),
                        Rect::make(0.2, 0.2, 0.1, 0.1));
    const auto events = encode({&input, &first, &second, &masked}, *library);

    // Four draws but three states: the second quad follows the first with the same state, so
    // nothing is set for it.
    EXPECT_EQ(namesOf(events, "state"), (std::vector<std::string>{"yCbCrToRGBA", "texture", "maskedTexture"}));
    std::vector<std::size_t> payloads;
    for (const auto& event : events) {
        if (event.kind != "vertexBytes") continue;
        EXPECT_EQ(event.index, 2u);
        payloads.push_back(event.bytes.size());
    }
    // Four vertices per draw: 4 x 16 bytes with a position and a texture coordinate, 4 x 24 once a
    // mask coordinate is added.
    EXPECT_EQ(payloads, (std::vector<std::size_t>{64, 64, 64, 96}));
    EXPECT_EQ(namesOf(events, "push"),
              (std::vector<std::string>{"YCbCrToRGBA", "TexturedQuad", "TexturedQuad", "TexturedQuad"}));
    // Each group holds exactly one four-vertex draw.
    int open = 0, drawsInGroup = 0;
    // A nested group would make open 2 at its draw, a draw outside any group would find 0, and an
    // empty group fails at its pop.
    for (const auto& event : events) {
        if (event.kind == "push") open++, drawsInGroup = 0;
        if (event.kind == "draw") {
            EXPECT_EQ(open, 1);
            EXPECT_EQ(event.vertexCount, 4u);
            drawsInGroup++;
        }
        if (event.kind == "pop") {
            open--;
            EXPECT_EQ(drawsInGroup, 1);
        }
    }
    EXPECT_EQ(open, 0);
    // Two bindings per drawable: the YCbCr draw has its two planes, and a quad without a mask
    // still records a second binding after its own texture.
    EXPECT_EQ(namesOf(events, "fragmentTexture"),
              (std::vector<std::string>{"Input Y Texture", "Input CbCr Texture", "First", "", "Second", "", "Masked",
                                        "Mask"}));
}

TEST_F(Drawables, VerticesFollowTheCornerTable) {
    TexturedQuad quad(Rect::make(0, 0, 1920, 1080), texture("Quad"));
    YCbCrToRGBA input(Type::yCbCrToRGBA, texture("Y"), texture("CbCr"), Rect::make(0, 0, 1920, 1080),
                      Rect::make(0.25, 0.25, 0.5, 0.5));
    TexturedQuad unplacedMask(Rect::make(0, 0, 10, 10), texture("Quad"), texture("Mask"));
    const auto events = encode({&quad, &input, &unplacedMask}, *library);
    std::vector<RecordedEvent> payloads;
    for (const auto& event : events)
        if (event.kind == "vertexBytes") payloads.push_back(event);
    ASSERT_EQ(payloads.size(), 3u);

    const auto quadVertices = verticesOf<gpu::TextureVertex>(payloads[0]);
    const auto inputVertices = verticesOf<gpu::TextureVertex>(payloads[1]);
    const auto maskedVertices = verticesOf<gpu::MaskedTextureVertex>(payloads[2]);
    const auto positions = pairs({{1920, 0}, {1920, 1080}, {0, 0}, {0, 1080}});
    // The vertical axis is turned over: the vertex at y = 0 takes texture coordinate 1, the one at
    // y = 1080 takes 0.
    const auto corners = pairs({{1, 1}, {1, 0}, {0, 1}, {0, 0}});
    // The same corners within the crop: origin 0.25 plus size 0.5 gives 0.75 for the far edges, so
    // (1, 1) becomes (0.75, 0.75).
    const auto crop = pairs({{0.75f, 0.75f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.25f, 0.25f}});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quadVertices[i].position, positions[i]) << i;
        EXPECT_EQ(quadVertices[i].textureCoordinate, corners[i]) << i;
        EXPECT_EQ(inputVertices[i].position, positions[i]) << i;
        EXPECT_EQ(inputVertices[i].textureCoordinate, crop[i]) << i;
        EXPECT_EQ(maskedVertices[i].textureCoordinate, corners[i]) << i;
        EXPECT_EQ(maskedVertices[i].maskTextureCoordinate, (gpu::Float2{0, 1})) << "no coordinates: (0, 1)";
    }
}

TEST_F(Drawables, ADrawWithoutItsStateIsSkippedAndTheRestStillRun) {
    test::TempDir dir;
    // Without this function the masked state can't be built, while the plain texture state still
    // can. The folder object is declared first, so it outlives the library opened over its files.
    auto partial = test::stateLibrary(test::bundleCopy(dir, {"maskedTextureFragment"}));
    TexturedQuad plain(Rect::make(0, 0, 10, 10), texture("Plain"));
    TexturedQuad masked(Rect::make(0, 0, 10, 10), texture("Masked"), texture("Mask"));
    TexturedQuad after(Rect::make(0, 0, 10, 10), texture("After"));
    const auto events = encode({&plain, &masked, &after}, *partial);
    // If the skipped draw had changed the current state, the last quad would have set "texture" a
    // second time.
    EXPECT_EQ(namesOf(events, "state"), (std::vector<std::string>{"texture"}))
        << "the skipped draw leaves the current state as it was";
    EXPECT_EQ(namesOf(events, "push").size(), 2u);
    EXPECT_EQ(namesOf(events, "fragmentTexture"), (std::vector<std::string>{"Plain", "", "After", ""}));
}

}  // namespace
}  // namespace sorven
