// Each shader-shared record, passed inline at its buffer index, is read back
// field by field by real vertex and fragment shaders: CPU and GLSL agree on
// every offset and stride.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GpuTestDevice.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/ShaderTypes.h"

namespace sorven::gpu {
namespace {

using sorven::test::gpuTestDevice;

constexpr std::size_t outputIndex = 3;          // a vertex index the compositing pipeline leaves free
constexpr std::size_t fragmentOutputIndex = 2;  // likewise for fragments

const char* const vertexSource = R"(
layout(std430, binding = vertexBufferBindingBase + vertexIndexFrameRectangle) readonly buffer Frame {
    TextureVertex frame[];
};
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer Uniforms {
    VertexUniforms uniforms;
};
layout(std430, binding = vertexBufferBindingBase + vertexIndexVertices) readonly buffer Vertices {
    MaskedTextureVertex vertices[];
};
layout(std430, binding = vertexBufferBindingBase + 3) writeonly buffer VertexOut { float outValues[]; };
void main() {
    int v = gl_VertexID;
    TextureVertex f = frame[v];
    MaskedTextureVertex m = vertices[v];
    int at = v * 10;
    outValues[at + 0] = f.position.x;
    outValues[at + 1] = f.position.y;
    outValues[at + 2] = f.textureCoordinate.x;
    outValues[at + 3] = f.textureCoordinate.y;
    outValues[at + 4] = m.position.x;
    outValues[at + 5] = m.position.y;
    outValues[at + 6] = m.textureCoordinate.x;
    outValues[at + 7] = m.textureCoordinate.y;
    outValues[at + 8] = m.maskTextureCoordinate.x;
    outValues[at + 9] = m.maskTextureCoordinate.y;
    if (v == 0) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) outValues[40 + c * 4 + r] = uniforms.viewMatrix[c][r];
    }
    gl_Position = uniforms.viewMatrix * vec4(f.position, 0.0, 1.0);
}
)";

// A fragment shader that declares `declaration` at fragment index 0 and
// writes the listed expressions to the output buffer in order.
std::string fragmentSource(const std::string& declaration, const std::vector<std::string>& fields) {
    std::string source =
        "layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer "
        "Record { " +
        declaration +
        "; };\n"
        "layout(std430, binding = fragmentBufferBindingBase + fragmentIndexDepthTextureCount) "
        "readonly buffer Count { uvec2 depthTextureCount; };\n"
        "layout(std430, binding = fragmentBufferBindingBase + 2) writeonly buffer FragmentOut { float "
        "fragmentOut[]; };\n"
        "out vec4 color;\nvoid main() {\n";
    for (std::size_t i = 0; i < fields.size(); ++i)
        source += "    fragmentOut[" + std::to_string(i) + "] = float(" + fields[i] + ");\n";
    return source + "    color = vec4(1.0);\n}\n";
}

struct Readback {
    std::vector<float> vertex;
    std::vector<float> fragment;
};

// One strip over a 2 x 2 target with the frame records at their indices and
// `record` at fragment index 0.
Readback draw(const std::string& fragment, const void* record, std::size_t length, std::int64_t depthTextureCount = 0) {
    auto device = gpuTestDevice();
    std::string error;
    auto state =
        device->makeRenderPipelineState({"Records", vertexSource, fragment, {{TextureFormat::r8Unorm}}}, &error);
    EXPECT_TRUE(state) << error;
    if (!state) return {};
    auto target = device->makeTexture({TextureFormat::r8Unorm, 2, 2, TextureUsage::renderTarget, "Records Target"});
    auto vertexOut = device->makeBuffer(56 * sizeof(float), "Vertex readback");
    auto fragmentOut = device->makeBuffer(16 * sizeof(float), "Fragment readback");

    const std::array<TextureVertex, 4> frame = {TextureVertex{{2, 0}, {1, 1}}, TextureVertex{{2, 2}, {1, 0}},
                                                TextureVertex{{0, 0}, {0, 1}}, TextureVertex{{0, 2}, {0, 0}}};
    const VertexUniforms uniforms{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}}};
    std::array<MaskedTextureVertex, 4> masked;
    for (int i = 0; i < 4; ++i) {
        const float k = static_cast<float>(i);
        masked[i] = {{100 + k, 200 + k}, {0.25f + k, 0.5f + k}, {0.75f + k, 0.125f + k}};
    }
    auto buffer = device->makeCommandQueue()->makeCommandBuffer();
    RenderPassDescriptor pass{{{target, LoadAction::clear}}};
    encodeRenderPass(*buffer, &pass, [&](RenderCommandEncoder& encoder) {
        encoder.setRenderPipelineState(state);
        setVertexValue<TextureVertex>(encoder, std::span<const TextureVertex>(frame), vertexIndexFrameRectangle);
        setVertexValue(encoder, uniforms, vertexIndexUniforms);
        setVertexValue<MaskedTextureVertex>(encoder, std::span<const MaskedTextureVertex>(masked), vertexIndexVertices);
        encoder.setVertexBuffer(vertexOut, 0, outputIndex);
        encoder.setFragmentBytes(record, length, fragmentIndexUniforms);
        setFragmentValue(encoder, depthTextureCount, fragmentIndexDepthTextureCount);
        encoder.setFragmentBuffer(fragmentOut, 0, fragmentOutputIndex);
        encoder.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    });
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBuffer::Status::completed) << buffer->error();
    Readback result;
    auto asFloats = [](const std::vector<std::uint8_t>& bytes) {
        std::vector<float> floats(bytes.size() / sizeof(float));
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
        return floats;
    };
    result.vertex = asFloats(vertexOut->read());
    result.fragment = asFloats(fragmentOut->read());
    // Every fragment of the target was drawn: the vertex records placed the strip.
    for (auto texel : target->readAll()) EXPECT_EQ(texel, 255);
    return result;
}

TEST(ShaderRecordsTest, VertexRecordsAtTheirIndices) {
    SORVEN_REQUIRE_GPU();
    const ContrastFilterUniforms contrast{1.5f};
    const auto read = draw(fragmentSource("ContrastFilterUniforms u", {"u.contrast"}), &contrast, sizeof contrast);
    ASSERT_EQ(read.vertex.size(), 56u);
    const float frame[4][4] = {{2, 0, 1, 1}, {2, 2, 1, 0}, {0, 0, 0, 1}, {0, 2, 0, 0}};
    for (int v = 0; v < 4; ++v) {
        const float k = static_cast<float>(v);
        const float expected[10] = {frame[v][0], frame[v][1], frame[v][2], frame[v][3], 100 + k,
                                    200 + k,     0.25f + k,   0.5f + k,    0.75f + k,   0.125f + k};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(read.vertex[v * 10 + i], expected[i]) << "vertex " << v << " field " << i;
    }
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read.vertex[40 + i], matrix[i]) << "viewMatrix element " << i;
    ASSERT_FALSE(read.fragment.empty());
    EXPECT_EQ(read.fragment[0], 1.5f);
}

TEST(ShaderRecordsTest, FragmentRecordsFieldByField) {
    SORVEN_REQUIRE_GPU();
    struct Row {
        const char* name;
        std::string declaration;
        std::vector<std::string> fields;
        std::vector<unsigned char> bytes;
        std::vector<float> expected;
        std::int64_t depthTextureCount = 0;
    };
    auto bytesOf = [](const auto& record) {
        std::vector<unsigned char> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        return bytes;
    };
    // The meaningless padding of the blur record is filled, to show the
    // shader reads `invertDepth` from its own byte only.
    auto blur = [&](bool invert) {
        CinematicBlurUniforms u{{0.25f, -0.5f}, {0.75f, 1.25f}, 3.5f, invert};
        auto bytes = bytesOf(u);
        bytes[21] = bytes[22] = bytes[23] = 0xAB;
        return bytes;
    };
    const Row rows[] = {
        {"LUT", "LUTFilterUniforms u", {"u.intensity"}, bytesOf(LUTFilterUniforms{0.625f}), {0.625f}},
        {"Saturation",
         "SaturationFilterUniforms u",
         {"u.saturation"},
         bytesOf(SaturationFilterUniforms{1.75f}),
         {1.75f}},
        {"RGB",
         "RGBFilterUniforms u",
         {"u.rgb.r", "u.rgb.g", "u.rgb.b"},
         bytesOf(RGBFilterUniforms{{0.1f, 0.2f, 0.3f}}),
         {0.1f, 0.2f, 0.3f}},
        {"Levels",
         "LevelsFilterUniforms u",
         {"u.shadows.x", "u.shadows.y", "u.shadows.z", "u.midtones.x", "u.midtones.y", "u.midtones.z", "u.highlights.x",
          "u.highlights.y", "u.highlights.z"},
         bytesOf(LevelsFilterUniforms{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"Monochrome",
         "MonochromeFilterUniforms u",
         {"u.intensity", "u.color.r", "u.color.g", "u.color.b"},
         bytesOf(MonochromeFilterUniforms{0.5f, {1, 0.5f, 0}}),
         {0.5f, 1, 0.5f, 0}},
        {"BlurInverted",
         "CinematicBlurUniforms u",
         {"u.verticalBlurDirection.x", "u.verticalBlurDirection.y", "u.diagonalBlurDirection.x",
          "u.diagonalBlurDirection.y", "u.focusDistance", "sorvenBool(u.invertDepth) ? 1.0 : 0.0",
          "depthTextureCount.x", "depthTextureCount.y"},
         blur(true),
         {0.25f, -0.5f, 0.75f, 1.25f, 3.5f, 1, 3, 0},
         3},
        {"BlurNotInverted",
         "CinematicBlurUniforms u",
         {"sorvenBool(u.invertDepth) ? 1.0 : 0.0", "u.focusDistance"},
         blur(false),
         {0, 3.5f}},
        {"ElapsedTime", "float elapsed", {"elapsed"}, bytesOf(2.75f), {2.75f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = draw(fragmentSource(row.declaration, row.fields), row.bytes.data(), row.bytes.size(),
                               row.depthTextureCount);
        ASSERT_GE(read.fragment.size(), row.expected.size());
        for (std::size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(read.fragment[i], row.expected[i]) << row.fields[i];
    }
}

}  // namespace
}  // namespace sorven::gpu
