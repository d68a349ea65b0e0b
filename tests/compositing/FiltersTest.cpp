/*
 * Checks what the filters record and which filters each theme is made of. The fixture's tests
 * render filters into one recorded pass through encodeFilters, then read uniforms, textures and
 * group names back from the events of one kind. Rendering also has an effect on the filters
 * themselves: those that need an image hold a texture afterwards, which the tests inspect. The
 * theme tests record nothing; they compare the type names along a chain, and use an image loader
 * of their own to see what a missing image does.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CompositingTestSupport.h"
#include "kit/compositing/ColorFilters.h"
#include "kit/compositing/ImageFilters.h"
#include "kit/compositing/LookupTableImage.h"
#include "kit/compositing/ThemeFilters.h"
#include "media/gpu/RecordingCommandBuffer.h"

namespace sorven {
namespace {

using Type = PipelineStateLibrary::RenderPipelineStateType;
using gpu::test::RecordedEvent;

// Filters are passed as plain pointers and stay with the caller, so a test can look at the
// textures they made after the pass has been recorded.
std::vector<RecordedEvent> encodeFilters(const std::vector<Renderable*>& drawables, PipelineStateLibrary& library) {
    gpu::test::RecordingCommandBuffer buffer;
    auto encoder = buffer.makeRenderCommandEncoder({});
    std::optional<Type> current;
    for (auto* drawable : drawables) drawable->render(*encoder, current, library);
    return *buffer.events;
}

// Keeps the order of recording, so when the filters record one event of this kind apiece, the
// event at index i belongs to filter i.
std::vector<RecordedEvent> ofKind(const std::vector<RecordedEvent>& events, const std::string& kind) {
    std::vector<RecordedEvent> found;
    for (const auto& event : events)
        if (event.kind == kind) found.push_back(event);
    return found;
}

// Reads the whole payload, gaps in the layout included, so an index times four is the byte offset:
// value 9 lies at byte 36. Where a record has gaps, the tests compare single values and not the
// whole vector.
std::vector<float> floatsOf(const RecordedEvent& event) {
    std::vector<float> values(event.bytes.size() / sizeof(float));
    std::memcpy(values.data(), event.bytes.data(), values.size() * sizeof(float));
    return values;
}

class Filters : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        library = test::stateLibrary(ShaderLibrary::open(test::builtBundle()));
        // One image serves all the lookups and blends of a test, so two filters with different
        // textures must have made them separately.
        table = std::make_shared<const Image>(*identityLookupTableImage());
    }
    std::unique_ptr<PipelineStateLibrary> library;
    std::shared_ptr<const Image> table;
};

TEST_F(Filters, UniformsGoToFragmentBufferZeroInTheRecordLayouts) {
    RGBFilter rgb(0.95, 1, 1);
    ContrastFilter contrast(1.1);
    SaturationFilter saturation(0.8);
    LevelsFilter levels({0, 0, 0}, {1.2f, 1, 1}, {0.95f, 0.85f, 0.85f});
    MonochromeFilter mono(1.0, {0.5f, 0.25f, 0.125f});
    const auto events = encodeFilters({&rgb, &contrast, &saturation, &levels, &mono}, *library);
    const auto payloads = ofKind(events, "fragmentBytes");
    ASSERT_EQ(payloads.size(), 5u);
    for (const auto& payload : payloads) EXPECT_EQ(payload.index, 0u);
    // Three channel values fill 12 of the 16 bytes; the fourth float is not compared.
    ASSERT_EQ(payloads[0].bytes.size(), 16u);
    EXPECT_EQ(floatsOf(payloads[0])[0], 0.95f);
    EXPECT_EQ(floatsOf(payloads[0])[1], 1.0f);
    EXPECT_EQ(floatsOf(payloads[0])[2], 1.0f);
    EXPECT_EQ(floatsOf(payloads[1]), std::vector<float>{1.1f});
    EXPECT_EQ(floatsOf(payloads[2]), std::vector<float>{0.8f});
    // Three colours at 16 bytes apiece, though only three floats of each are used: 3 x 16 = 48.
    // The third starts at float 8, which puts its green at 9.
    ASSERT_EQ(payloads[3].bytes.size(), 48u);
    EXPECT_EQ(floatsOf(payloads[3])[4], 1.2f);   // midtones at byte 16
    EXPECT_EQ(floatsOf(payloads[3])[9], 0.85f);  // highlights green at byte 36
    // The single intensity is followed by a gap up to byte 16, where the colour starts, so floats
    // 1 to 3 are left unchecked.
    ASSERT_EQ(payloads[4].bytes.size(), 32u);
    EXPECT_EQ(floatsOf(payloads[4])[0], 1.0f);
    EXPECT_EQ(floatsOf(payloads[4])[4], 0.5f);  // colour at byte 16
    EXPECT_EQ(floatsOf(payloads[4])[6], 0.125f);
    EXPECT_TRUE(ofKind(events, "vertexBytes").empty()) << "filters draw the pass's frame vertices";
    std::vector<std::string> groups;
    for (const auto& push : ofKind(events, "push")) groups.push_back(push.name);
    EXPECT_EQ(groups, (std::vector<std::string>{"RGBFilter", "ContrastFilter", "SaturationFilter", "LevelsFilter",
                                                "MonochromeFilter"}));
}

TEST_F(Filters, PartyTimeIsTheElapsedSecondsAsOneFloat) {
    ASSERT_NE(library->renderPipelineState(Type::partyFilter), nullptr);  // built before the clock starts
    // Read before the filter is encoded, and waited after it, so the unknown moment of encoding
    // lies between the two. If it comes 4 ms after this line and waited is 6 ms, the payload is
    // about 2.504 and must lie between 2.499 and 2.507; the extra millisecond at both ends absorbs
    // rounding to float.
    const double before = absoluteTime();
    PartyFilter party(before - 2.5);
    const auto payloads = ofKind(encodeFilters({&party}, *library), "fragmentBytes");
    const double waited = absoluteTime() - before;
    ASSERT_EQ(payloads.size(), 1u);
    ASSERT_EQ(payloads[0].bytes.size(), 4u);
    const float elapsed = floatsOf(payloads[0])[0];
    EXPECT_GE(elapsed, 2.5f - 1e-3f);
    EXPECT_LE(elapsed, 2.5f + static_cast<float>(waited) + 1e-3f);
}

TEST_F(Filters, TwoLookupsSetTheirStateOnceAndBindTheirOwnTexturesAndIntensities) {
    LUTFilter first(table, 0.5);
    LUTFilter second(table, 0.9);
    const auto events = encodeFilters({&first, &second}, *library);
    ASSERT_EQ(ofKind(events, "state").size(), 1u);
    const auto textures = ofKind(events, "fragmentTexture");
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].name, "LUT Texture");
    ASSERT_NE(first.lutTexture(), nullptr);
    EXPECT_NE(first.lutTexture(), second.lutTexture());
    const auto payloads = ofKind(events, "fragmentBytes");
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(floatsOf(payloads[0]), std::vector<float>{0.5f});
    EXPECT_EQ(floatsOf(payloads[1]), std::vector<float>{0.9f});
    // The texture is bound before the uniforms.
    EXPECT_EQ(events[2].kind, "fragmentTexture");
}

TEST_F(Filters, BlendTexturesAreLoadedOnceAndLabelled) {
    NormalBlendFilter normal(table);
    ScreenBlendFilter screen(table);
    SoftLightBlendFilter softLight(table);
    // The events are not needed here; the pass is recorded because rendering is what makes the
    // textures.
    encodeFilters({&normal, &screen, &softLight}, *library);
    const auto texture = normal.texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->label(), "Normal Blend Texture");
    EXPECT_EQ(screen.texture()->label(), "Screen Blend Texture");
    EXPECT_EQ(softLight.texture()->label(), "Soft Light Blend Texture");
    encodeFilters({&normal}, *library);
    EXPECT_EQ(normal.texture(), texture) << "made once, kept";
}

TEST_F(Filters, AFilterWithoutItsStateIsSkippedAndTheNextStillDrawn) {
    test::TempDir dir;
    // Only the contrast state fails to build. That filter comes first, so the saturation filter
    // must set its own state with nothing set before it.
    auto partial = test::stateLibrary(test::bundleCopy(dir, {"contrastFilterFragment"}));
    ContrastFilter contrast(1.2);
    SaturationFilter saturation(1.08);
    const auto events = encodeFilters({&contrast, &saturation}, *partial);
    const auto groups = ofKind(events, "push");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "SaturationFilter");
    EXPECT_EQ(ofKind(events, "draw").size(), 1u);
}

TEST(ThemeFilters, ChainsFollowTheRecipesAndAreBuiltOnce) {
    SORVEN_REQUIRE_GPU();
    test::configureConstantsForTests();
    struct Case {
        Theme theme;
        std::vector<std::string_view> types;
    };
    // The types are compared in order, since a filter works on the result of the one before it:
    // the same filters in another order would be a different look.
    const std::vector<Case> cases{
        {Theme::neutral, {}},
        {Theme::lisboa, {"LUTFilter"}},
        {Theme::berlin, {"SaturationFilter", "LUTFilter"}},
        {Theme::losAngeles, {"LUTFilter", "RGBFilter", "SoftLightBlendFilter"}},
        {Theme::stockholm, {"LevelsFilter", "NormalBlendFilter", "MonochromeFilter", "ContrastFilter"}},
        {Theme::fiji, {"LUTFilter"}},
        {Theme::tokyo, {"LUTFilter"}},
        {Theme::barcelona, {"SaturationFilter", "LevelsFilter"}},
        {Theme::auckland, {"ContrastFilter", "SaturationFilter"}},
        {Theme::paris, {"LUTFilter"}},
        {Theme::reykjavik, {"LUTFilter"}},
        {Theme::singapore, {"LUTFilter"}},
        {Theme::tallinn, {"LUTFilter"}},
        {Theme::dallas, {"LUTFilter"}},
        {Theme::party, {"PartyFilter"}},
    };
    // A theme added without a row here fails at once instead of going unchecked.
    ASSERT_EQ(cases.size(), Theme::allCases().size());
    for (const auto& c : cases) {
        const auto& chain = filters(c.theme);
        std::vector<std::string_view> types;
        for (const auto& filter : chain) types.push_back(filter->typeName());
        EXPECT_EQ(types, c.types) << c.theme.rawValue();
        // Compares addresses, so an equal chain built anew would not pass: filters() has to return
        // a reference to one it keeps.
        EXPECT_EQ(&filters(c.theme), &chain);
    }
    // Shared objects: the same lookup filter, the same party start.
    const auto& berlin = filters(Theme::berlin);
    ASSERT_EQ(berlin.size(), 2u);
    EXPECT_EQ(filters(Theme::berlin)[1].get(), berlin[1].get());
    const auto* lut = dynamic_cast<LUTFilter*>(berlin[1].get());
    ASSERT_NE(lut, nullptr);
    // Exact equality with 0.7 needs the intensity to be held as a double; it is narrowed to float
    // only for the uniforms.
    EXPECT_EQ(lut->intensity, 0.7);
    EXPECT_EQ(lut->lutImage()->width(), lookupTableSide);
    const auto* party = dynamic_cast<PartyFilter*>(filters(Theme::party)[0].get());
    ASSERT_NE(party, nullptr);
    // The start time is part of the filter, so a chain rebuilt on each call would set the party's
    // clock back to zero.
    EXPECT_EQ(dynamic_cast<PartyFilter*>(filters(Theme::party)[0].get())->start, party->start);
}

TEST(ThemeFilters, AMissingImageLeavesOnlyItsFilterOut) {
    SORVEN_REQUIRE_GPU();
    std::vector<std::string> asked;
    // The return type is spelled out because one branch returns nullptr and the other a shared
    // pointer, from which a lambda can't deduce a common type.
    const auto chain = makeFilterChain(Theme::losAngeles, [&](std::string_view name) -> std::shared_ptr<const Image> {
        asked.emplace_back(name);
        if (name == "Gradient-LA") return nullptr;
        return std::make_shared<const Image>(*identityLookupTableImage());
    });
    // Two requests for a recipe of three filters: RGBFilter needs no image. The refused gradient
    // costs the chain its soft light blend, while the two filters before it stay.
    EXPECT_EQ(asked, (std::vector<std::string>{"LUT-LosAngeles", "Gradient-LA"}));
    std::vector<std::string_view> types;
    for (const auto& filter : chain) types.push_back(filter->typeName());
    EXPECT_EQ(types, (std::vector<std::string_view>{"LUTFilter", "RGBFilter"}));
}

}  // namespace
}  // namespace sorven
