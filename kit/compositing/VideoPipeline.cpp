/*
 * Holds what the compositors share around a frame: admission, output size and the render target.
 * admitFrame raises numberOfFramesInFlight but does not lower it, so whoever finishes the frame
 * has to. Admission and the frame buffer update belong on pipelineQueue, while the output size
 * sits in an Atomic for use from other threads.
 */
#include "kit/compositing/VideoPipeline.h"

#include "kit/core/Log.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/Check.h"

namespace sorven {

DispatchQueue& VideoPipeline::pipelineQueue() {
    // Lives for the process: compositors may post to it until exit.
    static DispatchQueue* const queue = new DispatchQueue(std::string(queueLabel));
    return *queue;
}

VideoPipeline::VideoPipeline(std::string className, std::shared_ptr<const BackingScaleSource> screens)
    : className_(std::move(className)), screens_(std::move(screens)) {
    SORVEN_CHECK(screens_ != nullptr);
}

Size<std::int64_t> VideoPipeline::outputSize() const { return outputSize_.value(); }

void VideoPipeline::setOutputSize(Size<std::int64_t> size) {
    // The size is stored before the old picture is cleared, so code reacting to the reset already
    // reads the new size.
    outputSize_.mutate([&](Size<std::int64_t>& value) { value = size; });
    renderedSampleBuffer.set(std::nullopt);
}

CaptureScope& VideoPipeline::captureScope() {
    if (!captureScope_) captureScope_.emplace(className_);
    return *captureScope_;
}

Size<std::int64_t> VideoPipeline::effectiveOutputSize() const {
    const auto size = outputSize();
    if (!isOutputSizeScreenScaleDependant) return size;
    // A scale of 1.5 turns 1281x721 into 1921x1081.
    return size * screens_->mainScreenBackingScaleFactor().value_or(1.0);
}

bool VideoPipeline::admitFrame(std::string_view source) {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    // A pipeline that is not realtime is never refused, so its count may pass maxFramesInFlight.
    if (!isRealtime || numberOfFramesInFlight.value() < maxFramesInFlight) {
        numberOfFramesInFlight += 1;
        return true;
    }
    refusedFrames_ += 1;
    // Writes a line at refusals 1, 300, 600 and so on.
    if (refusedFrames_ == 1 || refusedFrames_ % 300 == 0) {
        std::string line = "Dropping frame";
        if (!source.empty()) line += " from " + std::string(source);
        if (refusedFrames_ > 1) line += " (" + std::to_string(refusedFrames_) + " dropped so far)";
        Log::debug(line);
    }
    return false;
}

void VideoPipeline::updateFrameBufferTexture() {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    const auto size = effectiveOutputSize();
    if (frameBufferTexture_ && frameBufferTexture_->size() == size) return;
    auto device = SharedGpu::device();
    // Without a device the previous texture stays, which may be null or of another size.
    if (!device) return;
    frameBufferTexture_ = device->makeTexture(
        {gpu::TextureFormat::bgra8Unorm, static_cast<int>(size.width), static_cast<int>(size.height),
         gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, className_ + " Frame Buffer"});
}

}  // namespace sorven
