/*
 * Builds the compositor's pipeline states on demand and remembers each outcome, failures included.
 * A request goes from the type's slot to its catalogue row, then to the builder, which takes both
 * shader functions from the cache or the shader library, has a description made and hands it to
 * the device. The compute state and the conversion passes use the same kind of slot. Types are
 * turned into row and slot numbers by a plain cast, so the enum and the catalogue must keep the
 * same order.
 */
#include "kit/compositing/PipelineStateLibrary.h"

#include <mutex>

#include "kit/core/Log.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/Once.h"

namespace sorven {

using Type = PipelineStateLibrary::RenderPipelineStateType;
using gpu::TextureFormat;

namespace {

// The views are filled from string literals, which live as long as the process; a name taken from
// a temporary string would dangle in the static catalogue.
struct CatalogueRow {
    std::string_view name;
    std::string_view vertexFunction;
    std::string_view fragmentFunction;
    bool colorLayout;  // else the texture layout
    std::vector<TextureFormat> formats;
    // Paired with formats by index, so a row with two attachments lists two modes.
    std::vector<BlendMode> blending;
};

// Row i describes the enumerator with value i: lutFilter is 10 and has the eleventh row. A new
// enumerator needs its row at the same position and a higher caseCount.
const std::vector<CatalogueRow>& catalogue() {
    static const std::vector<CatalogueRow> rows = [] {
        const std::vector<TextureFormat> bgra{TextureFormat::bgra8Unorm};
        const std::vector<BlendMode> none{BlendMode::none};
        // The shape shared by the filters and the second blur pass: one BGRA attachment, the
        // texture layout and no blending, so the fragment function's result replaces the pixel.
        // Only the name and the fragment function vary.
        const auto filter = [&](std::string_view name, std::string_view fragment) {
            return CatalogueRow{name, "fullScreenTextureVertex", fragment, false, bgra, none};
        };
        return std::vector<CatalogueRow>{
            {"yCbCrToRGBA", "textureVertex", "yCbCrToRGBAFragment", false, bgra, none},
            {"cbCrResize", "fullScreenTextureVertex", "textureFragment", false, {TextureFormat::rg8Unorm}, none},
            {"texture", "textureVertex", "textureFragment", false, bgra, {BlendMode::premultipliedAlpha}},
            {"maskedTexture",
             "maskedTextureVertex",
             "maskedTextureFragment",
             false,
             bgra,
             {BlendMode::premultipliedAlpha}},
            {"color", "colorVertex", "colorFragment", true, bgra, none},
            {"clearColor", "fullScreenColorVertex", "colorFragment", true, bgra, none},
            filter("rgbFilter", "rgbFilterFragment"),
            filter("saturationFilter", "saturationFilterFragment"),
            filter("contrastFilter", "contrastFilterFragment"),
            filter("levelsFilter", "levelsFilterFragment"),
            filter("lutFilter", "lutFilterFragment"),
            filter("monochromeFilter", "monochromeFilterFragment"),
            filter("normalBlendFilter", "normalBlendFilterFragment"),
            filter("softLightBlendFilter", "softLightBlendFilterFragment"),
            filter("screenBlendFilter", "screenBlendFilterFragment"),
            {"cinematicBlurMaskPass", "cinematicBlurMaskPassVertex", "cinematicBlurMaskPassFragment", false, bgra,
             none},
            {"cinematicBlurFirstBlurPass",
             "fullScreenTextureVertex",
             "cinematicBlurFirstBlurPassFragment",
             false,
             {TextureFormat::rgba16Float, TextureFormat::rgba16Float},
             {BlendMode::none, BlendMode::none}},
            filter("cinematicBlurSecondBlurPass", "cinematicBlurSecondBlurPassFragment"),
            filter("partyFilter", "partyFilterFragment"),
        };
    }();
    return rows;
}

// The once token is made from the name alone, so a second failure under the same name stays silent
// even if its error text differs.
void logBuildFailure(std::string_view what, const std::string& error) {
    once(SorvenOnceToken::sorven("compositing.state." + std::string(what)),
         [&] { Log::debug("Could not build " + std::string(what) + ": " + error); });
}

}  // namespace

const std::array<Type, PipelineStateLibrary::caseCount>& PipelineStateLibrary::allCases() {
    static const auto cases = [] {
        std::array<Type, caseCount> all{};
        // The cast relies on the enumerators running from 0 without gaps or explicit values.
        for (std::size_t i = 0; i < caseCount; ++i) all[i] = static_cast<Type>(i);
        return all;
    }();
    return cases;
}

std::string_view PipelineStateLibrary::name(Type type) { return catalogue().at(static_cast<std::size_t>(type)).name; }

// The first caller builds the library while other callers wait in call_once; later calls only read
// the pointer.
PipelineStateLibrary& PipelineStateLibrary::shared() {
    static std::once_flag flag;
    static PipelineStateLibrary* library = nullptr;
    std::call_once(flag, [] {
        std::shared_ptr<const ShaderLibrary> shaders;
        std::string error;
        if (auto folder = ShaderLibrary::locateBundle())
            shaders = ShaderLibrary::open(*folder, &error);
        else
            error = "no " + std::string(ShaderLibrary::bundleName) + " found";
        // A missing bundle does not stop construction. The library is made with no shaders, and
        // its render and compute states then come out null.
        if (!shaders) Log::error("Could not load the compositing shader library: " + error, true);
        // Lives for the process: states are never rebuilt or released.
        library = new PipelineStateLibrary(SharedGpu::device(), std::move(shaders));
    });
    return *library;
}

PipelineStateLibrary::PipelineStateLibrary(std::shared_ptr<gpu::Device> device,
                                           std::shared_ptr<const ShaderLibrary> library)
    : device_(std::move(device)), library_(std::move(library)) {}

PipelineStateLibrary::RenderState PipelineStateLibrary::renderPipelineState(Type type) {
    // at() throws for a value outside the enum, which also guards the unchecked catalogue lookup
    // further down.
    auto& slot = renderSlots_.at(static_cast<std::size_t>(type));
    if (!slot.made) {
        // Set before the build, so a null result, or an exception on the way, still counts as the
        // one attempt.
        slot.made = true;
        const auto& row = catalogue()[static_cast<std::size_t>(type)];
        // The colour layout is a float2 followed by a float4, 32 bytes a vertex; the texture
        // layout is two float2, 16 bytes.
        const auto layout = row.colorLayout ? std::vector<VertexFormat>{VertexFormat::float2, VertexFormat::float4}
                                            : std::vector<VertexFormat>{VertexFormat::float2, VertexFormat::float2};
        slot.state = makeRenderPipelineState(row.vertexFunction, row.fragmentFunction, layout, row.formats,
                                             row.blending, row.name);
    }
    return slot.state;
}

PipelineStateLibrary::ComputeState PipelineStateLibrary::rgbaToYCbCr() {
    if (!rgbaToYCbCr_.made) {
        rgbaToYCbCr_.made = true;
        rgbaToYCbCr_.state = makeComputePipelineState("rgbaToYCbCrKernel");
    }
    return rgbaToYCbCr_.state;
}

// This needs the device but not the shader library, so the passes can exist even when the bundle
// was not found and the catalogue states are null.
std::shared_ptr<const gpu::RgbaToYCbCrPasses> PipelineStateLibrary::rgbaToYCbCrPasses() {
    if (!rgbaToYCbCrPasses_.made) {
        rgbaToYCbCrPasses_.made = true;
        if (device_) {
            std::string error;
            rgbaToYCbCrPasses_.state = gpu::RgbaToYCbCrPasses::make(*device_, &error);
            if (!rgbaToYCbCrPasses_.state) logBuildFailure("rgbaToYCbCrPasses", error);
        }
    }
    return rgbaToYCbCrPasses_.state;
}

// Looks up without storing: a function fetched from the library enters the cache only when a
// builder puts it there. The map's transparent comparator lets the view be searched without
// building a string.
std::shared_ptr<const ShaderFunction> PipelineStateLibrary::function(std::string_view name) {
    if (auto found = functions_.find(name); found != functions_.end()) return found->second;
    return library_ ? library_->makeFunction(name) : nullptr;
}

PipelineStateLibrary::RenderState PipelineStateLibrary::makeRenderPipelineState(
    std::string_view vertexFunctionName, std::string_view fragmentFunctionName,
    const std::vector<VertexFormat>& vertexFormats, const std::vector<TextureFormat>& colorPixelFormats,
    const std::vector<BlendMode>& blendModes, std::string_view label) {
    // Returns null without logging, as do the missing-function exits that follow; logBuildFailure
    // is reached only when the device refuses the program.
    if (!device_ || !library_) return nullptr;
    auto vertex = function(vertexFunctionName);
    if (!vertex) return nullptr;
    auto fragment = function(fragmentFunctionName);
    if (!fragment) return nullptr;
    // Stored before the device is asked, so both functions stay cached even if the build fails.
    // Later states that share one, as the filters share fullScreenTextureVertex, find it here.
    functions_[std::string(vertexFunctionName)] = vertex;
    functions_[std::string(fragmentFunctionName)] = fragment;
    auto description = RenderPipelineDescription::make(VertexDescriptor::make(vertexFormats), 1, colorPixelFormats,
                                                       *vertex, *fragment, blendModes);
    // Named after the catalogue case, so GPU debuggers show which state is set.
    description.gpu.label = std::string(label);
    std::string error;
    auto state = device_->makeRenderPipelineState(description.gpu, &error);
    if (!state) logBuildFailure(label, error);
    return state;
}

// Follows the render builder with a single function, and the function's name doubles as the label
// and the log key.
PipelineStateLibrary::ComputeState PipelineStateLibrary::makeComputePipelineState(std::string_view functionName) {
    if (!device_ || !library_) return nullptr;
    auto kernel = function(functionName);
    if (!kernel) return nullptr;
    functions_[std::string(functionName)] = kernel;
    std::string error;
    auto state = device_->makeComputePipelineState({std::string(functionName), kernel->source}, &error);
    if (!state) logBuildFailure(functionName, error);
    return state;
}

}  // namespace sorven
