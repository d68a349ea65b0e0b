// The GPU encoders: each records its calls as GL commands of its command
// buffer, handed over (wrapped in the encoder's debug group) at
// `endEncoding`. The GPU layer's own; made by GLCommandBuffer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/CommandEncoder.h"
#include "kit/media/gpu/GLCommandBuffer.h"
#include "kit/media/gpu/RenderPassDescriptor.h"

namespace sorven::gpu {

// What the three encoders share: label, debug groups, the command list.
class GLEncoderCore {
public:
    // Shares ownership of the command buffer, so it stays alive for the hand-over in `end`.
    explicit GLEncoderCore(std::shared_ptr<GLCommandBuffer> buffer) : buffer_(std::move(buffer)) {}

    // Takes effect only when `end` runs; a label set after that changes nothing in the recorded
    // commands.
    void setLabel(std::string label) { label_ = std::move(label); }
    const std::string& label() const { return label_; }
    // The name is copied into the command, so the view need not outlive the call.
    void pushDebugGroup(std::string_view name);
    void popDebugGroup();
    // Keeps call order; ignored once the encoder has ended.
    void record(GLCommand command);
    // `binding` is the final shader storage binding, with the stage's base already added by the
    // caller.
    void bindInlineBytes(const void* bytes, std::size_t length, int binding);
    // Replaces whatever is bound there, or clears it when the buffer is null or the offset leaves
    // no bytes.
    void bindBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int binding);
    // Hands the commands to the buffer between `begin` and `end`.
    void end(GLCommand begin, GLCommand finish);
    bool ended() const { return ended_; }

private:
    std::shared_ptr<GLCommandBuffer> buffer_;
    std::string label_;
    // Commands in call order, without the label group, prologue and epilogue, which join them only
    // in `end`.
    std::vector<GLCommand> commands_;
    // Groups opened by the caller and not yet popped. The label's own group is not counted, so a
    // caller's pop can never close it.
    int openGroups_ = 0;
    // Goes from false to true once and never back; an ended encoder cannot be reused.
    bool ended_ = false;
};

// Draws into the attachments of one pass. Construction records nothing: attaching, clearing and
// the viewport are added in `endEncoding`, but run ahead of the recorded draws.
class GLRenderCommandEncoder final : public RenderCommandEncoder {
public:
    GLRenderCommandEncoder(std::shared_ptr<GLCommandBuffer> buffer, RenderPassDescriptor pass)
        : core_(std::move(buffer)), pass_(std::move(pass)) {}
    ~GLRenderCommandEncoder() override;

    void setLabel(std::string label) override { core_.setLabel(std::move(label)); }
    const std::string& label() const override { return core_.label(); }
    void pushDebugGroup(std::string_view name) override { core_.pushDebugGroup(name); }
    void popDebugGroup() override { core_.popDebugGroup(); }
    void endEncoding() override;

    void setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) override;
    void setVertexBytes(const void* bytes, std::size_t length, std::size_t index) override;
    void setFragmentBytes(const void* bytes, std::size_t length, std::size_t index) override;
    void setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) override;
    void setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) override;
    void setVertexTexture(std::shared_ptr<Texture> texture, std::size_t index) override;
    void setFragmentTexture(std::shared_ptr<Texture> texture, std::size_t index) override;
    void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount) override;

private:
    GLEncoderCore core_;
    // Fixed at construction and copied into both the prologue and the epilogue.
    RenderPassDescriptor pass_;
};

// Runs kernels. A pipeline state must be set before a dispatch, or the dispatch is dropped;
// bindings can be set before or after it.
class GLComputeCommandEncoder final : public ComputeCommandEncoder {
public:
    explicit GLComputeCommandEncoder(std::shared_ptr<GLCommandBuffer> buffer) : core_(std::move(buffer)) {}
    ~GLComputeCommandEncoder() override;

    void setLabel(std::string label) override { core_.setLabel(std::move(label)); }
    const std::string& label() const override { return core_.label(); }
    void pushDebugGroup(std::string_view name) override { core_.pushDebugGroup(name); }
    void popDebugGroup() override { core_.popDebugGroup(); }
    void endEncoding() override;

    void setComputePipelineState(std::shared_ptr<const ComputePipelineState> state) override;
    void setBytes(const void* bytes, std::size_t length, std::size_t index) override;
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) override;
    void setTexture(std::shared_ptr<Texture> texture, std::size_t index) override;
    void dispatchThreadgroups(GridSize threadgroups, GridSize threadsPerThreadgroup) override;

private:
    GLEncoderCore core_;
    // The state set last, kept on the encoding side so that a dispatch can be checked against its
    // threadgroup size without asking GL.
    std::shared_ptr<const ComputePipelineState> state_;
};

// Texture copies and the barrier before read-backs. It keeps no state beyond the shared core, so
// its commands depend only on their own arguments.
class GLBlitCommandEncoder final : public BlitCommandEncoder {
public:
    explicit GLBlitCommandEncoder(std::shared_ptr<GLCommandBuffer> buffer) : core_(std::move(buffer)) {}
    ~GLBlitCommandEncoder() override;

    void setLabel(std::string label) override { core_.setLabel(std::move(label)); }
    const std::string& label() const override { return core_.label(); }
    void pushDebugGroup(std::string_view name) override { core_.pushDebugGroup(name); }
    void popDebugGroup() override { core_.popDebugGroup(); }
    void endEncoding() override;

    void copyTexture(std::shared_ptr<Texture> source, TextureRegion region, std::shared_ptr<Texture> destination, int x,
                     int y) override;
    void synchronize(std::shared_ptr<Texture> texture) override;

private:
    GLEncoderCore core_;
};

}  // namespace sorven::gpu
