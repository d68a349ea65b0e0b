// The base of the GPU compositors: the size of the picture they make (times
// the main screen's scale when asked), the stream of pictures made (with the
// newest kept for a snapshot and the repeat of an idle frame), the
// realtime flag, the RGBA frame buffer each frame is drawn into, the count of
// frames on the GPU, and the capture scope that brackets a frame's GPU work
// (a GL debug group, named after the concrete class, around its command
// buffer). Subclasses draw the frame and end it with the RGBA-to-YCbCr
// conversion.
//
// Every compositor of the process works on one serial queue,
// "co.sorven.VideoPipeline" (`pipelineQueue()`); frame state is touched
// there only. The settable values may be set from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/compositing/BackingScaleSource.h"
#include "kit/core/Atomic.h"
#include "kit/core/Size.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/gpu/CommandBuffer.h"
#include "kit/media/gpu/Texture.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/LatestFrameStream.h"

namespace sorven {

// Labels the command buffer of one frame, which GPU debuggers show as a group.
class CaptureScope {
public:
    explicit CaptureScope(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    void bracket(gpu::CommandBuffer& frame) const { frame.setLabel(label_); }

private:
    std::string label_;
};

class VideoPipeline {
public:
    static constexpr std::string_view queueLabel = "co.sorven.VideoPipeline";
    // Made on first use, kept for the process.
    static DispatchQueue& pipelineQueue();

    // `className` names the capture scope ("ServerVideoPipeline", …);
    // `screens` (not null) scale the output of a pipeline whose size
    // depends on the screen's.
    VideoPipeline(std::string className, std::shared_ptr<const BackingScaleSource> screens);
    virtual ~VideoPipeline() = default;
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Every picture made, and none when the output was reset.
    LatestFrameStream<SampleBuffer> renderedSampleBuffer;

    Size<std::int64_t> outputSize() const;
    // Also sets renderedSampleBuffer to none, even for the same size.
    void setOutputSize(Size<std::int64_t> size);
    std::atomic<bool> isOutputSizeScreenScaleDependant{false};
    std::atomic<bool> isRealtime{true};
    const std::size_t maxFramesInFlight = 2;
    Atomic<std::size_t> numberOfFramesInFlight{0};

    // On the pipeline queue, before a frame takes a place in flight: takes
    // it, or (a realtime pipeline with every place taken) refuses the frame.
    // Refusals are logged ("Dropping frame", " from <source>" when given) at
    // the first and then every 300th with the count so far: a slow machine
    // refuses every other frame, and one line each would drown the log.
    bool admitFrame(std::string_view source = {});

    // Made on first read; on the pipeline queue.
    CaptureScope& captureScope();
    void setCaptureScope(CaptureScope scope) { captureScope_ = std::move(scope); }

    // outputSize, times the main screen's scale factor (1 without a main
    // screen) when the flag is on, each side truncated.
    Size<std::int64_t> effectiveOutputSize() const;

    const std::shared_ptr<gpu::Texture>& frameBufferTexture() const { return frameBufferTexture_; }
    // At the start of every frame, on the pipeline queue: keeps the texture
    // while its size is the effective size, else makes a bgra8Unorm one
    // (shader read, render target) of that size on the shared device.
    void updateFrameBufferTexture();

private:
    const std::string className_;
    std::shared_ptr<const BackingScaleSource> screens_;
    Atomic<Size<std::int64_t>> outputSize_{Size<std::int64_t>{1920, 1080}};
    std::optional<CaptureScope> captureScope_;
    std::shared_ptr<gpu::Texture> frameBufferTexture_;
    std::size_t refusedFrames_ = 0;
};

}  // namespace sorven
