/*
 * Decides whether plain scenes are composed on the CPU. process gathers the shared device's name
 * and the user's setting, decide turns them into a choice with its reason, and isPlain judges each
 * frame on its own. The choice is fixed for the life of the process, so a changed setting counts
 * only from the next start.
 */
#include "kit/compositing/pipelines/CompositorChoice.h"

#include "kit/core/Log.h"
#include "kit/media/gpu/DeviceChoice.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/settings/StandardDefaults.h"
#include "kit/settings/UserDefault.h"

namespace sorven {

bool CompositorChoice::isPlain(const Frame& frame) {
    // The crop is compared exactly with the full unit rectangle, so even a slight crop sends the
    // frame to the GPU.
    if (frame.hasFilters || frame.framingEnabled || frame.crop != Rect::make(0, 0, 1, 1) || frame.hasMaskedOverlay)
        return false;
    const PixelBuffer* input = frame.input;
    if (!input) return false;
    const auto format = input->pixelFormat();
    if (format != PixelFormat::nv12FullRange && format != PixelFormat::nv12VideoRange) return false;
    // Only one matrix is accepted, as the CPU path blends into the YCbCr planes without passing
    // through RGB.
    if (input->colorDescription().matrix != ColorMatrix::bt709) return false;
    // Any size: a base that does not fill the output is scaled on the CPU,
    // aspect-fit between bars as the GL road draws it.
    return input->width() > 0 && input->height() > 0 && frame.outputSize.width > 0 && frame.outputSize.height > 0 &&
           input->baseAddress(0) && input->baseAddress(1);
}

CompositorChoice CompositorChoice::decide(const std::optional<std::string>& renderer, std::optional<bool> forced) {
    const std::string setting(settingKey);
    // The setting outranks the device: forced to false, plain scenes stay off the CPU even when
    // there is no GL device.
    if (forced)
        return {*forced, *forced ? "the setting " + setting + " asks for it" : "the setting " + setting + " is off"};
    if (!renderer) return {true, "there is no GL device"};
    if (gpu::isSoftwareRenderer(*renderer)) return {true, "the GL device is a software rasterizer (" + *renderer + ")"};
    return {false, "the GL device is a hardware GPU (" + *renderer + ")"};
}

const CompositorChoice& CompositorChoice::process() {
    // A function-local static is initialised once even if several threads arrive together, so the
    // decision and its log line are made a single time.
    static const CompositorChoice choice = [] {
        // With no default value, an absent setting stays empty and leaves the decision to the
        // device.
        UserDefault<bool> setting(std::string(settingKey), std::nullopt, standardDefaults());
        const auto device = SharedGpu::device();
        auto made = decide(device ? std::optional<std::string>(device->name()) : std::nullopt, setting.wrappedValue());
        // Composing on the CPU means the GPU cannot be trusted with it: worth a line.
        if (made.plainScenesOnCpu())
            Log::warning("The scene compositor composes plain scenes on the CPU: " + made.reason());
        else
            Log::debug("The scene compositor composes every scene on the GPU: " + made.reason());
        return made;
    }();
    return choice;
}

}  // namespace sorven
