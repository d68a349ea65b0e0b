// Themes (names, the drawer list, the lone theme's strict JSON, the scene's
// lenient one) and the automatic framing settings with their JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using nlohmann::json;

TEST(Theme, NamesMatchExactly) {
    EXPECT_EQ(Theme::fromRawValue("Los Angeles"), Theme::losAngeles);
    // Lookup neither folds case nor trims: a missing space, lower case, a trailing space and the
    // empty string all find nothing.
    for (const char* name : {"LosAngeles", "los angeles", "Neutral ", ""})
        EXPECT_FALSE(Theme::fromRawValue(name)) << name;
    // Each theme's raw value must lead back to the same theme, or a stored theme would change when
    // read.
    for (Theme theme : Theme::allCases()) EXPECT_EQ(Theme::fromRawValue(theme.rawValue()), theme);
    EXPECT_EQ(Theme::allCases().size(), 15u);
    EXPECT_EQ(Theme::allCases().back(), Theme::party);
}

TEST(Theme, TheDrawerOffersFourteenLooksWithCovers) {
    const auto drawer = Theme::themesInDrawer();
    ASSERT_EQ(drawer.size(), 14u);
    EXPECT_EQ(drawer[0], Theme::neutral);
    EXPECT_EQ(drawer[1], Theme::reykjavik);
    EXPECT_EQ(drawer[12], Theme::losAngeles);
    EXPECT_EQ(drawer[13], Theme::dallas);
    // Party is a full theme that can be stored and read, but it is not offered: 15 themes in all,
    // 14 in the drawer.
    EXPECT_EQ(std::find(drawer.begin(), drawer.end(), Theme::party), drawer.end());
    // Cover names do not simply repeat the raw value: neutral's ends in None, and "Los Angeles"
    // loses its space.
    EXPECT_EQ(Theme(Theme::neutral).coverImageName(), "cover-None");
    EXPECT_EQ(Theme(Theme::losAngeles).coverImageName(), "cover-LosAngeles");
    // A theme without a cover gives an empty name and an empty image, so callers must check before
    // using either.
    EXPECT_FALSE(Theme(Theme::party).coverImageName());
    EXPECT_FALSE(Theme(Theme::party).coverImage());
}

TEST(Theme, ALoneThemeReadsStrictlyAScenesThemeLeniently) {
    EXPECT_EQ(Theme(Theme::losAngeles).toJson(), json("Los Angeles"));
    EXPECT_EQ(Theme::fromJson(json("Paris"), JsonCodingPath()), Theme::paris);
    // The same lower-case "paris" that throws here becomes neutral when it is read as part of a
    // scene below.
    EXPECT_TRUE(test::decodingError([] { Theme::fromJson(json("paris"), JsonCodingPath()); }));
    EXPECT_TRUE(test::decodingError([] { Theme::fromJson(json(3), JsonCodingPath()); }));

    test::configureConstantsForTests();
    // A complete scene's own JSON is the base, so that only the theme entry differs from one row
    // to the next.
    auto scene = Scene::make()->toJson();
    const std::vector<std::pair<json, Theme>> rows = {
        {json("Paris"), Theme::paris},   {json("paris"), Theme::neutral}, {json(9), Theme::neutral},
        {json(nullptr), Theme::neutral}, {json("Party"), Theme::party},   {json::object(), Theme::neutral},
    };
    // An unknown name, a number, null and an object all fall back to neutral without failing the
    // scene. Party still reads as itself, although the drawer leaves it out.
    for (const auto& [value, expected] : rows) {
        scene["theme"] = value;
        EXPECT_EQ(Scene::fromJson(scene)->theme(), expected) << value.dump();
    }
    // A missing key is treated like an unreadable one.
    scene.erase("theme");
    EXPECT_EQ(Scene::fromJson(scene)->theme(), Theme::neutral);
}

TEST(AutoFrameSettings, ValuesAndJson) {
    using F = AutoFrameSettings::Framing;
    using S = AutoFrameSettings::Speed;
    // Left and right are the same distance from center with opposite signs, left being the
    // positive one.
    EXPECT_EQ(AutoFrameSettings::value(F::left), 0.1667);
    EXPECT_EQ(AutoFrameSettings::value(F::center), 0.0);
    EXPECT_EQ(AutoFrameSettings::value(F::right), -0.1667);
    EXPECT_EQ(AutoFrameSettings::value(S::slow), 0.05);
    EXPECT_EQ(AutoFrameSettings::value(S::medium), 1.0);
    EXPECT_EQ(AutoFrameSettings::value(S::fast), 2.0);
    EXPECT_FALSE(AutoFrameSettings::framingFromRawValue("Center"));
    EXPECT_EQ(AutoFrameSettings::speedFromRawValue("medium"), S::medium);

    // Default settings write all three keys, so this also fixes the defaults: center, slow and a
    // zoom of 1.2.
    EXPECT_EQ(AutoFrameSettings().toJson(), json::parse(R"({"framing": "center", "speed": "slow", "zoom": 1.2})"));
    const auto read = AutoFrameSettings::fromJson(json::parse(R"({"framing": "left", "speed": "fast", "zoom": 0.5})"),
                                                  JsonCodingPath());
    EXPECT_EQ(read.framing, F::left);
    EXPECT_EQ(read.speed, S::fast);
    EXPECT_EQ(read.zoom, 0.5);  // outside the control's range, kept as stored

    // The first missing or invalid key, in reading order, is the one reported.
    const auto error = test::decodingError([] {
        // All three keys are at fault: "Center" has the wrong case, "warp" is no speed, and zoom
        // is absent. Only framing is reported, which shows that it is read first and that reading
        // stops there.
        AutoFrameSettings::fromJson(json::parse(R"({"framing": "Center", "speed": "warp"})"), JsonCodingPath());
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->key(), "framing");
}

TEST(BaseLayer, HoldsOneLayerOfEitherKind) {
    const auto camera = std::make_shared<OverlayCamera>();
    const auto layer = Scene::Layer::camera(camera);
    ASSERT_TRUE(layer.cameraLayer());
    // Shared pointers compare by address, so the layer must hold this very camera object, not a
    // copy of it.
    EXPECT_EQ(*layer.cameraLayer(), camera);
    // Asking for the other kind gives an empty result, which is how callers tell the two kinds
    // apart.
    EXPECT_FALSE(layer.screenLayer());
    const auto screen = Scene::Layer::screen(std::make_shared<OverlayScreen>());
    EXPECT_FALSE(screen.cameraLayer());
    EXPECT_TRUE(screen.screenLayer());
}

}  // namespace
}  // namespace sorven
