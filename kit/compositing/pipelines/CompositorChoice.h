// Which compositor makes a scene's picture: the one place that decides.
//
// A plain frame — the base layer's picture ('420f' or '420v', BT.709, of
// any size, readable by the CPU; aspect-fit in the output between black
// bars, scaled on the CPU when it is not the output's size) under nothing
// but image, text and watermark layers: no theme filter, no framing crop
// (nor framing that follows faces), no layer cut by the person mask — looks
// the same whether drawn in RGB on the GPU or blended straight into its
// YCbCr planes, so it may be composed on the CPU. Everything else takes the
// GL compositor. (A blurred scene's blur is the phone's, in the picture that
// arrives: it asks nothing of the compositor.)
//
// Plain frames go to the CPU when the GL device is a software rasterizer
// (or there is none): there the GPU's work is CPU work anyway, and far more
// of it. On a hardware GPU every frame takes GL. The user setting
// "composePlainScenesOnCPU" (true or false, in the standard settings file)
// forces either path; absent, the device decides. The process's choice is
// made once, on first use, and logged then with its reason.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Rect.h"
#include "kit/core/Size.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class CompositorChoice {
public:
    static constexpr std::string_view settingKey = "composePlainScenesOnCPU";

    // What one frame asks of the compositor.
    struct Frame {
        // The theme's filters; whether framing is on, and the crop now.
        bool hasFilters = false;
        bool framingEnabled = false;
        Rect crop = Rect::make(0, 0, 1, 1);
        // Some layer is to be cut by the person mask.
        bool hasMaskedOverlay = false;
        // The base layer's picture, if any, and the output's size.
        const PixelBuffer* input = nullptr;
        Size<std::int64_t> outputSize;
    };

    // The plain rule.
    static bool isPlain(const Frame& frame);

    // The device rule for a GL device named `renderer` (none: no device),
    // unless `forced`.
    static CompositorChoice decide(const std::optional<std::string>& renderer, std::optional<bool> forced);
    // The process's: the shared GL device and the setting, decided and
    // logged once.
    static const CompositorChoice& process();

    bool plainScenesOnCpu() const { return plainScenesOnCpu_; }
    // Why, in words, for the log and diagnostics.
    const std::string& reason() const { return reason_; }
    // Whether this frame is composed on the CPU.
    bool composesOnCpu(const Frame& frame) const { return plainScenesOnCpu_ && isPlain(frame); }

private:
    CompositorChoice(bool plainScenesOnCpu, std::string reason)
        : plainScenesOnCpu_(plainScenesOnCpu), reason_(std::move(reason)) {}

    bool plainScenesOnCpu_ = false;
    std::string reason_;
};

}  // namespace sorven
