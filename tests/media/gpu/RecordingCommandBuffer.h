// A command buffer and encoders that only record what is encoded (states,
// inline payloads, bindings, draws, dispatches, debug groups), for tests of
// encoding code that need no GPU. Later tests of the compositing code use it
// the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/CommandBuffer.h"

namespace sorven::gpu::test {

// One flat record serves every kind of event. Fields that a kind does not use keep their defaults,
// so tests should look only at those that belong to the kind.
struct RecordedEvent {
    std::string kind;  // "label", "push", "pop", "state", "vertexBytes", "fragmentBytes", "bytes", "texture",
                       // "vertexTexture", "fragmentTexture", "buffer", "draw", "dispatch", "copy", "synchronize", "end"
    std::string name;  // label, group name, state label or texture label
    // The binding slot for payloads, textures and buffers; for a draw it holds the first vertex
    // instead.
    std::size_t index = 0;
    std::vector<std::uint8_t> bytes;
    GridSize groups;
    GridSize threads;
    std::size_t vertexCount = 0;
};

using EventLog = std::shared_ptr<std::vector<RecordedEvent>>;

// The part that the three encoders share. Each encoder has its own core, but the cores of one
// command buffer write to the same log, so events keep their order across encoders.
class RecordingEncoderCore {
public:
    explicit RecordingEncoderCore(EventLog log) : log_(std::move(log)) {}
    void add(RecordedEvent event) { log_->push_back(std::move(event)); }
    // Copies the payload at once, because callers may pass the address of a local value that is
    // gone by the time a test looks at the log.
    void bytes(const char* kind, const void* data, std::size_t length, std::size_t index) {
        RecordedEvent event{kind};
        event.index = index;
        event.bytes.resize(length);
        // An empty payload may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (length) std::memcpy(event.bytes.data(), data, length);
        add(std::move(event));
    }
    // Stored here as well as in the log, because the encoders' label() returns a reference and
    // needs a string that stays.
    std::string label;

private:
    EventLog log_;
};

// The overrides that the three encoders have in common. Their base classes differ, so the text is
// repeated by macro; a class that uses it must have a member named core_. The label is copied into
// the core before the argument is moved into the log.
#define SORVEN_RECORDING_ENCODER_BASICS                                                             \
    void setLabel(std::string label) override {                                                     \
        core_.label = label;                                                                        \
        core_.add({"label", std::move(label)});                                                     \
    }                                                                                               \
    const std::string& label() const override { return core_.label; }                               \
    void pushDebugGroup(std::string_view name) override { core_.add({"push", std::string(name)}); } \
    void popDebugGroup() override { core_.add({"pop"}); }                                           \
    void endEncoding() override { core_.add({"end"}); }

class RecordingRenderEncoder final : public RenderCommandEncoder {
public:
    explicit RecordingRenderEncoder(EventLog log) : core_(std::move(log)) {}
    SORVEN_RECORDING_ENCODER_BASICS
    void setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) override {
        // A null state is logged with an empty name, so a test can see that it was set to nothing.
        core_.add({"state", state ? state->label() : ""});
    }
    void setVertexBytes(const void* bytes, std::size_t length, std::size_t index) override {
        core_.bytes("vertexBytes", bytes, length, index);
    }
    void setFragmentBytes(const void* bytes, std::size_t length, std::size_t index) override {
        core_.bytes("fragmentBytes", bytes, length, index);
    }
    void setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t, std::size_t index) override {
        // Vertex and fragment buffers share the kind "buffer", and the offset is not kept: a test
        // can check label and slot.
        core_.add({"buffer", buffer ? buffer->label() : "", index});
    }
    void setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t, std::size_t index) override {
        core_.add({"buffer", buffer ? buffer->label() : "", index});
    }
    void setVertexTexture(std::shared_ptr<Texture> texture, std::size_t index) override {
        core_.add({"vertexTexture", texture ? texture->label() : "", index});
    }
    void setFragmentTexture(std::shared_ptr<Texture> texture, std::size_t index) override {
        core_.add({"fragmentTexture", texture ? texture->label() : "", index});
    }
    // The primitive type is not recorded; the log holds only the start and the number of vertices.
    void drawPrimitives(PrimitiveType, std::size_t vertexStart, std::size_t vertexCount) override {
        RecordedEvent event{"draw"};
        event.index = vertexStart;
        event.vertexCount = vertexCount;
        core_.add(std::move(event));
    }

private:
    RecordingEncoderCore core_;
};

// Logs compute work the way the render encoder logs drawing, but with the plain kinds "bytes" and
// "texture", since there is only one shader stage to bind for.
class RecordingComputeEncoder final : public ComputeCommandEncoder {
public:
    explicit RecordingComputeEncoder(EventLog log) : core_(std::move(log)) {}
    SORVEN_RECORDING_ENCODER_BASICS
    void setComputePipelineState(std::shared_ptr<const ComputePipelineState> state) override {
        core_.add({"state", state ? state->label() : ""});
    }
    void setBytes(const void* bytes, std::size_t length, std::size_t index) override {
        core_.bytes("bytes", bytes, length, index);
    }
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t, std::size_t index) override {
        core_.add({"buffer", buffer ? buffer->label() : "", index});
    }
    void setTexture(std::shared_ptr<Texture> texture, std::size_t index) override {
        core_.add({"texture", texture ? texture->label() : "", index});
    }
    // Both grid sizes are kept apart, so a test can check how the work was split and not just its
    // total.
    void dispatchThreadgroups(GridSize groups, GridSize threads) override {
        RecordedEvent event{"dispatch"};
        event.groups = groups;
        event.threads = threads;
        core_.add(std::move(event));
    }

private:
    RecordingEncoderCore core_;
};

// Nothing is copied. For a copy the log keeps the source's label only; region, destination and
// position are left out.
class RecordingBlitEncoder final : public BlitCommandEncoder {
public:
    explicit RecordingBlitEncoder(EventLog log) : core_(std::move(log)) {}
    SORVEN_RECORDING_ENCODER_BASICS
    void copyTexture(std::shared_ptr<Texture> source, TextureRegion, std::shared_ptr<Texture>, int, int) override {
        core_.add({"copy", source ? source->label() : ""});
    }
    void synchronize(std::shared_ptr<Texture> texture) override {
        core_.add({"synchronize", texture ? texture->label() : ""});
    }

private:
    RecordingEncoderCore core_;
};

#undef SORVEN_RECORDING_ENCODER_BASICS

// Hands out recording encoders that all write to one log, and needs no device. A test passes it to
// encoding code, then reads the events and the passes.
class RecordingCommandBuffer final : public CommandBuffer {
public:
    // When false, every encoder request fails, as on a committed buffer.
    bool opensEncoders = true;
    // Shared with every encoder made here, so the events stay readable after the encoder is gone.
    EventLog events = std::make_shared<std::vector<RecordedEvent>>();
    // Opening an encoder logs no event, so render pass descriptors are kept here, in the order of
    // the requests.
    std::vector<RenderPassDescriptor> passes;

    void setLabel(std::string label) override { label_ = std::move(label); }
    std::string label() const override { return label_; }
    std::unique_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass) override {
        // Returns before the pass is stored, so a refused request leaves no trace in the list.
        if (!opensEncoders) return nullptr;
        passes.push_back(pass);
        return std::make_unique<RecordingRenderEncoder>(events);
    }
    std::unique_ptr<ComputeCommandEncoder> makeComputeCommandEncoder() override {
        return opensEncoders ? std::make_unique<RecordingComputeEncoder>(events) : nullptr;
    }
    std::unique_ptr<BlitCommandEncoder> makeBlitCommandEncoder() override {
        return opensEncoders ? std::make_unique<RecordingBlitEncoder>(events) : nullptr;
    }
    // Handlers wait here until commit; one added afterwards does not run unless commit is called
    // again.
    void addCompletedHandler(CompletedHandler handler) override { handlers_.push_back(std::move(handler)); }
    // Completes at once: the handlers run on the committing thread.
    void commit() override {
        // Set before the handlers run, so that they already see the completed status.
        status_ = Status::completed;
        for (auto& handler : handlers_) handler(*this);
        // Each handler runs once, even if the buffer is committed a second time.
        handlers_.clear();
    }
    Status status() const override { return status_; }
    std::string error() const override { return {}; }
    // Nothing to wait for, since commit has already run the handlers by the time it returns.
    void waitUntilCompleted() override {}

    // Reduces the log to its kinds, so a test can compare a whole sequence at once, such as
    // "state", "texture", "dispatch", "end".
    std::vector<std::string> kinds() const {
        std::vector<std::string> all;
        for (const auto& event : *events) all.push_back(event.kind);
        return all;
    }

private:
    std::string label_;
    Status status_ = Status::notEnqueued;
    std::vector<CompletedHandler> handlers_;
};

}  // namespace sorven::gpu::test
