// The colour filters without images: parameters go to the fragment function
// as given (no defaults, no clamping), narrowed to 32-bit floats into the
// shader-shared records at fragment buffer 0. Plain values.
#pragma once

#include "kit/compositing/Filter.h"
#include "kit/media/gpu/VectorTypes.h"

namespace sorven {

// The state type picks the contrastFilter row of the catalogue in PipelineStateLibrary.cpp, which
// joins fullScreenTextureVertex to contrastFilterFragment with no blending, so the colour the
// fragment function returns replaces the one in the attachment. The other filters here are matched
// to their own rows in the same way.
class ContrastFilter final : public Filter {
public:
    explicit ContrastFilter(double contrast) : contrast(contrast) {}
    double contrast;
    StateType renderPipelineStateType() const override { return StateType::contrastFilter; }
    std::string_view typeName() const override { return "ContrastFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

class LevelsFilter final : public Filter {
public:
    // The three arguments share one type, so a swapped pair still compiles; callers must keep to
    // the order from dark to bright.
    LevelsFilter(gpu::Float3 shadows, gpu::Float3 midtones, gpu::Float3 highlights)
        : shadows(shadows), midtones(midtones), highlights(highlights) {}
    gpu::Float3 shadows, midtones, highlights;
    StateType renderPipelineStateType() const override { return StateType::levelsFilter; }
    std::string_view typeName() const override { return "LevelsFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

class MonochromeFilter final : public Filter {
public:
    MonochromeFilter(double intensity, gpu::Float3 color) : intensity(intensity), color(color) {}
    double intensity;
    gpu::Float3 color;
    StateType renderPipelineStateType() const override { return StateType::monochromeFilter; }
    std::string_view typeName() const override { return "MonochromeFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

// Animated: its fragment function gets the seconds since `start` (one float).
class PartyFilter final : public Filter {
public:
    // The default argument is evaluated at each call, so a filter built without a start begins its
    // animation at its own construction. Two filters given the same start stay in step.
    explicit PartyFilter(double start = absoluteTime()) : start(start) {}
    // Held as a double because a float is too coarse for clock values: near 1,000,000,000
    // neighbouring floats are 64 seconds apart. The difference from the current time has to be
    // taken before narrowing. Being const, it also makes the filter non-assignable.
    const double start;
    StateType renderPipelineStateType() const override { return StateType::partyFilter; }
    std::string_view typeName() const override { return "PartyFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

class RGBFilter final : public Filter {
public:
    RGBFilter(double red, double green, double blue) : red(red), green(green), blue(blue) {}
    double red, green, blue;
    StateType renderPipelineStateType() const override { return StateType::rgbFilter; }
    std::string_view typeName() const override { return "RGBFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

class SaturationFilter final : public Filter {
public:
    explicit SaturationFilter(double saturation) : saturation(saturation) {}
    double saturation;
    StateType renderPipelineStateType() const override { return StateType::saturationFilter; }
    std::string_view typeName() const override { return "SaturationFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

}  // namespace sorven
