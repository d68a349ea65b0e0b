/*
 * Maps each theme to its list of filters. makeFilterChain assembles a new list through
 * ChainBuilder, asking the given image source for pictures, while filters keeps one list per theme
 * and takes its pictures from SceneImages. The order of the builder calls in a recipe is the order
 * of the filters in the chain.
 */
#include "kit/compositing/ThemeFilters.h"

#include <array>
#include <mutex>
#include <string>

#include "kit/compositing/ColorFilters.h"
#include "kit/compositing/ImageFilters.h"
#include "kit/scenes/SceneImages.h"

namespace sorven {

namespace {

// Appends a filter per call and returns itself, so a recipe reads as one expression. It holds only
// a reference to the image source, which must outlive the builder.
class ChainBuilder {
public:
    explicit ChainBuilder(const ThemeImageSource& image) : image_(image) {}
    FilterChain chain;

    ChainBuilder& lut(const char* image, double intensity) {
        // A null picture appends nothing, so positions in a chain are not fixed: losAngeles has
        // three filters with both of its images and one with neither.
        if (auto picture = image_(image)) chain.push_back(std::make_shared<LUTFilter>(picture, intensity));
        return *this;
    }
    template <class Blend>
    ChainBuilder& blend(const char* image) {
        if (auto picture = image_(image)) chain.push_back(std::make_shared<Blend>(picture));
        return *this;
    }
    template <class F, class... Args>
    ChainBuilder& add(Args&&... args) {
        chain.push_back(std::make_shared<F>(std::forward<Args>(args)...));
        return *this;
    }

private:
    const ThemeImageSource& image_;
};

}  // namespace

FilterChain makeFilterChain(Theme theme, const ThemeImageSource& image) {
    ChainBuilder b(image);
    switch (theme) {
        case Theme::neutral: break;
        case Theme::lisboa: b.lut("LUT-Lisbon", 0.5); break;
        case Theme::berlin: b.add<SaturationFilter>(0.8).lut("LUT-Berlin", 0.7); break;
        case Theme::losAngeles:
            b.lut("LUT-LosAngeles", 0.5).add<RGBFilter>(0.95, 1.0, 1.0).blend<SoftLightBlendFilter>("Gradient-LA");
            break;
        case Theme::stockholm:
            b.add<LevelsFilter>(gpu::Float3{0, 0, 0}, gpu::Float3{1.2f, 1.0f, 1.0f}, gpu::Float3{0.95f, 0.85f, 0.85f})
                .blend<NormalBlendFilter>("Gradient-Stockholm")
                .add<MonochromeFilter>(1.0, gpu::Float3{0.5f, 0.5f, 0.5f})
                .add<ContrastFilter>(1.1);
            break;
        case Theme::fiji: b.lut("PK-Kodak-Killer-40", 0.9); break;
        case Theme::tokyo: b.lut("LUT-Tokyo", 0.9); break;
        case Theme::barcelona:
            b.add<SaturationFilter>(0.8).add<LevelsFilter>(gpu::Float3{0, 0, 0}, gpu::Float3{1.15f, 1.08f, 1.15f},
                                                           gpu::Float3{0.9f, 0.85f, 0.85f});
            break;
        case Theme::auckland: b.add<ContrastFilter>(1.2).add<SaturationFilter>(1.08); break;
        case Theme::paris: b.lut("LUT-Paris", 0.5); break;
        case Theme::reykjavik: b.lut("LUT-Reykjavik", 0.5); break;
        case Theme::singapore: b.lut("LUT-Singapore", 0.5); break;
        case Theme::tallinn: b.lut("LUT-Talinn", 0.5); break;
        case Theme::dallas: b.lut("LUT-Dallas", 0.9); break;
        case Theme::party: b.add<PartyFilter>(); break;
    }
    // The chain is a member of the builder, so returning it without the move would copy the
    // vector.
    return std::move(b.chain);
}

const FilterChain& filters(Theme theme) {
    // Sized for the fifteen themes in the switch above and indexed by the theme's value, so a new
    // theme needs both arrays enlarged. flags.at throws on an index out of range before chains is
    // touched.
    static std::array<std::once_flag, 15> flags;
    static std::array<FilterChain, 15> chains;
    const auto index = static_cast<std::size_t>(static_cast<Theme::Value>(theme));
    // A missing resource is logged once by SceneImages; its filter is left out.
    std::call_once(flags.at(index), [&] {
        chains[index] = makeFilterChain(theme, [](std::string_view name) { return SceneImages::named(name); });
    });
    // The entry is not written again once its flag is set, so callers can keep the reference. Had
    // the build thrown, the flag would stay unset and the next call would try again.
    return chains[index];
}

}  // namespace sorven
