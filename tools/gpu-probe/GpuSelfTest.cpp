/*
 * Renders eight vertical bars into a BGRA texture, converts it on the GPU into a luma texture and
 * a half-size chroma texture, and compares the bytes read back with values computed on the CPU.
 * Both GPU steps go into one command buffer, so results are read only after it has been committed
 * and has completed. The bar colours and the column rule exist twice, in the fragment shader and
 * in `bars` with `barOf`, and the two copies must change together. An early return leaves `passed`
 * false and puts the reason in `error`.
 */
#include "GpuSelfTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "kit/media/YCbCrMatrix.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/RgbaToYCbCrKernel.h"

namespace sorven::tools {

namespace {

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<int, 3>, 8> bars = {
    {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

// Positions are fetched from a storage buffer by gl_VertexID, so no vertex attributes are set up;
// the four-vertex draw reads frame[0] to frame[3].
const char* const vertexSource = R"(
layout(std430, binding = vertexBufferBindingBase + vertexIndexFrameRectangle) readonly buffer Frame {
    TextureVertex frame[];
};
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer Uniforms {
    VertexUniforms uniforms;
};
void main() { gl_Position = uniforms.viewMatrix * vec4(frame[gl_VertexID].position, 0.0, 1.0); }
)";

// Bar i covers the pixels whose column is at least i * width / 8.
const char* const fragmentSource = R"(
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer Width { float width; };
out vec4 color;
const vec3 barColors[8] = vec3[8](vec3(1, 1, 1), vec3(1, 1, 0), vec3(0, 1, 1), vec3(0, 1, 0),
                                  vec3(1, 0, 1), vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, 0, 0));
void main() {
    int column = int(gl_FragCoord.x);
    int bar = 7;
    for (int i = 7; i >= 0; --i) {
        if (column * 8 >= i * int(width)) { bar = i; break; }
    }
    color = vec4(barColors[bar], 1.0);
}
)";

// Uses the shader's integer test, which multiplies instead of dividing so no boundary is rounded.
// With width 10, column 1 gives 8 and stays in bar 0, while column 2 gives 16 and falls in bar 1.
// Searching downwards finds the highest bar that has begun.
int barOf(int column, int width) {
    for (int i = 7; i >= 0; --i)
        if (column * 8 >= i * width) return i;
    // Reached only for a negative column, since i = 0 accepts every other one.
    return 0;
}

int clampByte(double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0)); }

}  // namespace

// The size is stored first so that a failed result still carries it, and `bgra` is kept when the
// comparison fails so the caller can still save the picture.
SelfTestResult runSelfTest(gpu::Device& device, int width, int height) {
    using namespace gpu;
    SelfTestResult result;
    result.width = width;
    result.height = height;
    std::string error;
    const std::shared_ptr<const RenderPipelineState> barsState = device.makeRenderPipelineState(
        {"Colour Bars", vertexSource, fragmentSource, {{TextureFormat::bgra8Unorm}}}, &error);
    const std::shared_ptr<const ComputePipelineState> conversion = makeRgbaToYCbCrPipelineState(device, &error);
    if (!barsState || !conversion) {
        result.error = "shaders did not build: " + error;
        return result;
    }
    auto rgba = device.makeTexture({TextureFormat::bgra8Unorm, width, height,
                                    TextureUsage::renderTarget | TextureUsage::shaderRead, "Probe RGBA"});
    auto y = device.makeTexture({TextureFormat::r8Unorm, width, height, TextureUsage::shaderWrite, "Probe Y"});
    // Halves are rounded up so an odd last column or row gets its own sample: width 5 makes 3
    // chroma columns.
    auto cbCr = device.makeTexture(
        {TextureFormat::rg8Unorm, (width + 1) / 2, (height + 1) / 2, TextureUsage::shaderWrite, "Probe CbCr"});
    if (!rgba || !y || !cbCr) {
        result.error = "textures could not be made";
        return result;
    }
    auto buffer = device.makeCommandQueue("co.sorven.GPU.probe")->makeCommandBuffer();
    buffer->setLabel("Self-test");
    // The pass has to store its result, because both the conversion and the read-back use the
    // texture afterwards.
    const RenderPassDescriptor pass = makeRenderPassDescriptor({rgba}, {StoreAction::store}, {LoadAction::clear});
    encodeRenderPass(*buffer, &pass, [&](RenderCommandEncoder& encoder) {
        encoder.setLabel("Colour bars");
        encoder.setRenderPipelineState(barsState);
        const auto frame = textureVertices(Rect::make(0, 0, width, height));
        setVertexValue<TextureVertex>(encoder, std::span<const TextureVertex>(frame), vertexIndexFrameRectangle);
        setVertexValue(encoder, VertexUniforms{viewMatrix({width, height})}, vertexIndexUniforms);
        // The shader turns this float back into an int; widths up to 2^24 survive the trip
        // exactly.
        setFragmentValue(encoder, static_cast<float>(width), fragmentIndexUniforms);
        encoder.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    });
    // Encoded after the bars because it reads the texture they are drawn into.
    encodeRGBAToYCbCr(*buffer, conversion, rgba, y, cbCr);
    buffer->commit();
    // Reading back before the GPU has finished could compare incomplete pixels, and the status is
    // final only after this wait.
    buffer->waitUntilCompleted();
    if (buffer->status() != CommandBuffer::Status::completed) {
        result.error = "command buffer failed: " + buffer->error();
        return result;
    }
    result.bgra = rgba->readAll();
    const auto luma = y->readAll();
    const auto chroma = cbCr->readAll();
    if (result.bgra.empty() || luma.empty() || chroma.empty()) {
        result.error = "read-back failed";
        return result;
    }
    // Expected samples with the shared matrix; a chroma block straddling two
    // bars takes their mean colour.
    const auto& m = bt709Coefficients;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const auto& c = bars[static_cast<std::size_t>(barOf(column, width))];
            // Computed from the bar's nominal colour, not from the drawn pixel. No offset is
            // added, so black expects 0.
            const int expected = clampByte(m.yR() * c[0] + m.yG() * c[1] + m.yB() * c[2]);
            const std::size_t at = static_cast<std::size_t>(row) * width + column;
            result.maxLumaError = std::max(result.maxLumaError, std::abs(luma[at] - expected));
            // Bytes are in B, G, R, A order, so drawn[2] is red. The drawn bars must match exactly
            // and the first mismatch ends the test; luma differences are only collected, to be
            // judged at the end.
            const std::uint8_t* drawn = &result.bgra[at * 4];
            if (drawn[2] != c[0] || drawn[1] != c[1] || drawn[0] != c[2] || drawn[3] != 255) {
                result.error = "drawn bars differ at " + std::to_string(column) + "," + std::to_string(row);
                return result;
            }
        }
    }
    const int chromaWidth = (width + 1) / 2;
    for (int row = 0; row < (height + 1) / 2; ++row) {
        for (int column = 0; column < chromaWidth; ++column) {
            // For an odd width the last block has one real column: with width 5, block 2 takes
            // column 4 twice, and its mean is that column's colour. Rows need no averaging because
            // the bars are vertical.
            const int left = column * 2, right = std::min(column * 2 + 1, width - 1);
            std::array<double, 3> mean{};
            // With width 10, block 1 covers column 2 (yellow) and column 3 (cyan), giving a mean
            // of 127.5, 255, 127.5.
            for (int x : {left, right})
                for (int k = 0; k < 3; ++k) mean[k] += bars[static_cast<std::size_t>(barOf(x, width))][k] / 2.0;
            const int cb = clampByte(m.cbR() * mean[0] + m.cbG() * mean[1] + m.cbB() * mean[2] + 128);
            const int cr = clampByte(m.crR() * mean[0] + m.crG() * mean[1] + m.crB() * mean[2] + 128);
            // Each chroma sample is two bytes, Cb then Cr, in packed rows.
            const std::size_t at = (static_cast<std::size_t>(row) * chromaWidth + column) * 2;
            result.maxChromaError =
                std::max({result.maxChromaError, std::abs(chroma[at] - cb), std::abs(chroma[at + 1] - cr)});
        }
    }
    // One code value of slack allows for rounding differences between the GPU's arithmetic and the
    // doubles used here.
    result.passed = result.maxLumaError <= 1 && result.maxChromaError <= 1;
    if (!result.passed) result.error = "converted samples differ by more than one code value";
    return result;
}

}  // namespace sorven::tools
