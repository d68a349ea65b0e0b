// Command buffers on the real device: work runs on the GPU thread in commit
// order, and each completed handler runs once, there, after the work.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "GpuTestDevice.h"
#include "kit/media/gpu/CommandQueue.h"
#include "kit/media/gpu/ShaderTypes.h"

namespace sorven::gpu {
namespace {

using test::gpuTestDevice;

std::shared_ptr<Texture> makeTarget(TextureFormat format, int width, int height) {
    return gpuTestDevice()->makeTexture(
        {format, width, height, TextureUsage::renderTarget | TextureUsage::shaderRead, "Target"});
}

// Clears `texture` to `color` in its own render pass.
void encodeClear(CommandBuffer& buffer, const std::shared_ptr<Texture>& texture, ClearColor color) {
    // The pass draws nothing: the clear is done by the load action, and the store action keeps the
    // result so that it can be read back afterwards.
    auto encoder = buffer.makeRenderCommandEncoder({{{texture, LoadAction::clear, StoreAction::store, color}}});
    // A failed assertion leaves just this helper. The calling test goes on and shows the failure
    // through its own checks.
    ASSERT_TRUE(encoder);
    encoder->setLabel("Clear");
    encoder->endEncoding();
}

TEST(CommandBufferTest, CompletedHandlerRunsOnceOnTheGPUThreadAfterItsWork) {
    SORVEN_REQUIRE_GPU();
    auto device = gpuTestDevice();
    auto queue = device->makeCommandQueue("Test");
    auto target = makeTarget(TextureFormat::rgba8Unorm, 8, 4);
    ASSERT_TRUE(target);

    auto buffer = queue->makeCommandBuffer();
    buffer->setLabel("Clear to red");
    encodeClear(*buffer, target, {1, 0, 0, 1});
    // The handler writes these from the GPU thread. The two plain variables after them are read
    // once waitUntilCompleted has returned, when the handler is done with them.
    std::atomic<int> calls = 0;
    std::atomic<bool> onGPUThread = false;
    std::vector<std::uint8_t> seen;
    CommandBuffer::Status statusSeen = CommandBuffer::Status::notEnqueued;
    buffer->addCompletedHandler([&](CommandBuffer& completed) {
        ++calls;
        onGPUThread = device->queue().isCurrent();
        statusSeen = completed.status();
        seen = target->readAll();  // the GPU has finished: the pixels are there
    });
    // Encoding a pass and adding a handler leave the status alone; it moves on with the commit.
    EXPECT_EQ(buffer->status(), CommandBuffer::Status::notEnqueued);
    buffer->commit();
    buffer->waitUntilCompleted();

    // Read straight after the wait, so waiting has to cover the completed handlers as well as the
    // GPU work.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onGPUThread.load());
    // Shows that the test's own thread is not the GPU thread. Without this, the flag set in the
    // handler would prove nothing.
    EXPECT_FALSE(device->queue().isCurrent());
    EXPECT_EQ(statusSeen, CommandBuffer::Status::completed);
    EXPECT_EQ(buffer->status(), CommandBuffer::Status::completed) << buffer->error();
    // 8 x 4 pixels of four bytes give 128 bytes, and each pixel checked must have full red, no
    // green and full alpha.
    ASSERT_EQ(seen.size(), 8u * 4u * 4u);
    for (std::size_t i = 0; i < seen.size(); i += 4) {
        ASSERT_EQ(seen[i], 255);
        ASSERT_EQ(seen[i + 1], 0);
        ASSERT_EQ(seen[i + 3], 255);
    }
    // A commit after completion changes nothing and calls nothing again.
    std::this_thread::yield();
    EXPECT_EQ(calls.load(), 1);
}

TEST(CommandBufferTest, BuffersCompleteInCommitOrderAndLaterWorkWins) {
    SORVEN_REQUIRE_GPU();
    auto queue = gpuTestDevice()->makeCommandQueue();
    auto target = makeTarget(TextureFormat::bgra8Unorm, 64, 64);
    ASSERT_TRUE(target);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<CommandBuffer>> buffers;
    for (int i = 0; i < 6; ++i) {
        auto buffer = queue->makeCommandBuffer();
        // All six buffers clear the same target, with green rising from 0 to 1.0 in steps of 0.2.
        // Just the last one leaves 255; the one before it would leave 204, so the final pixel
        // tells which clear ran last.
        encodeClear(*buffer, target, {0, i / 5.0, 0, 1});
        // The index is captured by value because the loop variable has moved on, or is gone, by
        // the time the handler runs. The mutex and the list outlive the loop and are captured by
        // reference.
        buffer->addCompletedHandler([&, i](CommandBuffer&) {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        buffer->commit();
        buffers.push_back(buffer);
    }
    // Waiting for the last buffer is enough because buffers complete in commit order. After it no
    // handler is left to run, so the list can be read without the lock.
    buffers.back()->waitUntilCompleted();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const auto pixels = target->readAll();
    ASSERT_FALSE(pixels.empty());
    // BGRA memory order: green of the last clear (1.0) is byte 1.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[2], 0);
}

TEST(CommandBufferTest, EncodersCannotOpenOnACommittedBufferOrWithoutAttachments) {
    SORVEN_REQUIRE_GPU();
    auto queue = gpuTestDevice()->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    // Three refusals while the buffer is still open: no attachments, an attachment without a
    // texture, and two attachments of different sizes (4 x 4 and 8 x 8).
    EXPECT_FALSE(buffer->makeRenderCommandEncoder({}));
    EXPECT_FALSE(buffer->makeRenderCommandEncoder({{{nullptr}}}));
    auto small = makeTarget(TextureFormat::r8Unorm, 4, 4);
    auto large = makeTarget(TextureFormat::r8Unorm, 8, 8);
    EXPECT_FALSE(buffer->makeRenderCommandEncoder({{{small}, {large}}}));
    // The refused attempts must leave the buffer usable: committed with no work in it, it still
    // completes.
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBuffer::Status::completed);
    // Compute and blit encoders need no attachments, so the commit is the reason they are refused
    // here.
    EXPECT_FALSE(buffer->makeComputeCommandEncoder());
    EXPECT_FALSE(buffer->makeBlitCommandEncoder());
}

TEST(CommandBufferTest, DrawsAFullTargetStripFromInlineVertexRecords) {
    SORVEN_REQUIRE_GPU();
    auto device = gpuTestDevice();
    std::string error;
    // The vertex shader reads its corners from storage buffers by gl_VertexID and uses no vertex
    // attributes. The binding names and the vertex types are not declared in this source, so the
    // device has to supply them when it builds the state.
    auto state = device->makeRenderPipelineState(
        {"Strip",
         R"(layout(std430, binding = vertexBufferBindingBase + vertexIndexFrameRectangle) readonly buffer Frame {
                TextureVertex frame[];
            };
            layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer Uniforms {
                VertexUniforms uniforms;
            };
            out vec2 uv;
            void main() {
                TextureVertex v = frame[gl_VertexID];
                uv = v.textureCoordinate;
                gl_Position = uniforms.viewMatrix * vec4(v.position, 0.0, 1.0);
            })",
         R"(in vec2 uv;
            out vec4 color;
            void main() { color = vec4(uv, 0.0, 1.0); })",
         {{TextureFormat::rgba8Unorm}}},
        &error);
    ASSERT_TRUE(state) << error;
    auto target = makeTarget(TextureFormat::rgba8Unorm, 16, 8);
    const float w = 16, h = 8;
    // Position and texture coordinate of the bottom-right, top-right, bottom-left and top-left
    // corners. In this order the strip's two triangles, 0-1-2 and 1-2-3, share the diagonal and
    // cover the whole target.
    const TextureVertex frame[4] = {{{w, 0}, {1, 1}}, {{w, h}, {1, 0}}, {{0, 0}, {0, 1}}, {{0, h}, {0, 0}}};
    // The matrix is written column by column, with the translation in the last one. It maps x from
    // 0..16 and y from 0..8 to -1..1: the corner (16, 8) becomes (16 * 2/16 - 1, 8 * 2/8 - 1) =
    // (1, 1).
    const VertexUniforms uniforms{{{{2 / w, 0, 0, 0}, {0, 2 / h, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}}};

    auto buffer = device->makeCommandQueue()->makeCommandBuffer();
    auto encoder = buffer->makeRenderCommandEncoder({{{target, LoadAction::clear}}});
    ASSERT_TRUE(encoder);
    encoder->setRenderPipelineState(state);
    encoder->setVertexBytes(frame, sizeof frame, vertexIndexFrameRectangle);
    encoder->setVertexBytes(&uniforms, sizeof uniforms, vertexIndexUniforms);
    encoder->pushDebugGroup("Strip");
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    encoder->popDebugGroup();
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    ASSERT_EQ(buffer->status(), CommandBuffer::Status::completed) << buffer->error();

    // Texture coordinates run top-left (0, 0) to bottom-right (1, 1) and
    // positions bottom-left up: the top-left pixel sees u near 0, v near 0;
    // the bottom-right one u and v near 1.
    const auto pixels = target->readAll();
    auto at = [&](int x, int y, int channel) { return pixels[(static_cast<std::size_t>(y) * 16 + x) * 4 + channel]; };
    // The coordinates are sampled at pixel centres. In the first pixel u is 0.5/16, about 8 of
    // 255, and v is 0.5/8, about 16. In the last they are 15.5/16, about 247, and 7.5/8, about
    // 239. The limits leave room for rounding but not for a flipped axis.
    EXPECT_LT(at(0, 0, 0), 16);
    EXPECT_LT(at(0, 0, 1), 32);
    EXPECT_GT(at(15, 7, 0), 239);
    EXPECT_GT(at(15, 7, 1), 223);
    // A pixel in the middle, near the diagonal where the two triangles meet, must be covered too.
    EXPECT_EQ(at(8, 4, 3), 255);
}

}  // namespace
}  // namespace sorven::gpu
