// The camera and filter drawers' rules, headless: sections and selection,
// tile sizes, clicks, the keyboard's lens steps, and the looks offered.
#include <gtest/gtest.h>

#include "app/composition/model/CameraDrawerModel.h"
#include "app/composition/model/FilterDrawerModel.h"
#include "kit/platform/MainLoop.h"

namespace sorven::composition {
namespace {

using LensType = DeviceInformation::CaptureDeviceType;

// Each call makes a new device object, so the lens a test marks is never the same object as the
// equal one in a phone's list. The steps in switchLens pass only if the two are matched by what
// they hold, not by address.
DeviceInformation::CaptureDevicePtr lens(LensType type) {
    return std::make_shared<const DeviceInformation::CaptureDevice>(type, false, false);
}

// Without the `lenses` argument the device information carries no lens list at all, which is not
// the same as an empty list. Two calls with one id build separate devices, so a selected phone can
// match a listed one only through its id.
Camera phone(const std::string& id, std::optional<std::vector<LensType>> lenses = std::nullopt) {
    std::optional<std::vector<DeviceInformation::CaptureDevicePtr>> devices;
    if (lenses) {
        devices.emplace();
        for (auto type : *lenses) devices->push_back(lens(type));
    }
    return Camera::networkCamera(NetworkDevice::make(
        id, "Phone " + id, DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, devices)));
}

// An IndexPath here is {section, item}: section 0 holds the no-camera tile, 1 the phones, 2 the
// local cameras. reload returns the path to select, or nothing when no tile matches.
TEST(CameraDrawerModel, SectionsAndSelectionAfterAReload) {
    const std::vector<Camera> phones{phone("P1"), phone("P2")};
    const std::vector<Camera> locals{Camera::avCamera("A"), Camera::avCamera("B")};
    struct Case {
        const char* what;
        std::vector<Camera> phones;
        std::optional<Camera> selected;
        std::optional<IndexPath> expected;
    };
    // A missing selection and an explicit Camera::noCamera() differ: the first selects {0, 0}, the
    // second selects nothing. P2 is the second phone, hence {1, 1}.
    const Case cases[] = {
        {"no camera layer", phones, std::nullopt, IndexPath{0, 0}},
        {"a linked phone, by device id", phones, phone("P2"), IndexPath{1, 1}},
        {"a local camera, by unique id", phones, Camera::avCamera("B"), IndexPath{2, 1}},
        {"a phone that is not linked", phones, phone("P9"), std::nullopt},
        {"a local camera that is absent", phones, Camera::avCamera("Z"), std::nullopt},
        {"the explicit no-camera choice", phones, Camera::noCamera(), std::nullopt},
        {"no phone linked: the set-up tile, unselected", {}, phone("P1"), std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh model for each case, so no selection or list carries over from the one before.
        CameraDrawerModel model(&MainLoop::shared());
        EXPECT_EQ(model.reload(c.phones, locals, c.selected), c.expected) << c.what;
        EXPECT_EQ(model.numberOfItems(0), 1);
        EXPECT_EQ(model.camera({0, 0})->kind(), Camera::Kind::noCamera);
        EXPECT_EQ(model.numberOfItems(2), 2);
    }
    // Several matches: the last one wins.
    CameraDrawerModel twice(&MainLoop::shared());
    // Items 0 and 1 both match P1; stopping at the first match would give {1, 0}.
    EXPECT_EQ(twice.reload({phone("P1"), phone("P1")}, {}, phone("P1")), (IndexPath{1, 1}));
}

TEST(CameraDrawerModel, TilesAndClicks) {
    CameraDrawerModel model(&MainLoop::shared());
    model.reload({}, {}, std::nullopt);
    // With no phones, section 1 still has one item, the set-up tile, whereas section 2 is simply
    // empty without local cameras.
    ASSERT_EQ(model.numberOfItems(1), 1);
    EXPECT_EQ(model.camera({1, 0})->kind(), Camera::Kind::setupCamera);
    EXPECT_EQ(model.itemWidth({1, 0}), 132);
    EXPECT_EQ(model.choose({1, 0}).kind, CameraDrawerModel::Choice::Kind::connectPhone);
    EXPECT_EQ(model.numberOfItems(2), 0);
    EXPECT_TRUE(CameraDrawerModel::isFooterVisible(1));
    EXPECT_FALSE(CameraDrawerModel::isFooterVisible(2));

    // The same model is loaded again: {1, 0} is now a phone instead of the set-up tile, so its
    // width goes from 132 to 212.
    model.reload({phone("P1")}, {Camera::avCamera("A")}, std::nullopt);
    EXPECT_EQ(model.itemWidth({1, 0}), 212);
    EXPECT_EQ(model.itemWidth({2, 0}), 132);
    EXPECT_EQ(model.itemWidth({0, 0}), 132);
    const auto none = model.choose({0, 0});
    EXPECT_EQ(none.kind, CameraDrawerModel::Choice::Kind::selectCamera);
    EXPECT_EQ(none.camera->kind(), Camera::Kind::noCamera);
    EXPECT_EQ(model.choose({2, 0}).camera, Camera::avCamera("A"));
    // A stale click after a reload.
    EXPECT_EQ(model.choose({2, 5}).kind, CameraDrawerModel::Choice::Kind::nothing);
    // Sections run from 0 to 2; a path outside them gives a null pointer, so callers must check
    // before dereferencing.
    EXPECT_EQ(model.camera({3, 0}), nullptr);
}

TEST(CameraDrawerModel, ArrowKeysStepThroughThePhonesLensesAndWrap) {
    // The list's order is the stepping order: selfie 0, wide 1, telephoto 2.
    const auto camera = phone("P1", std::vector{LensType::selfie, LensType::wide, LensType::telephoto});
    auto marked = lens(LensType::wide);
    // `true` steps forward, from index 1 to 2.
    marked = CameraDrawerModel::switchLens(camera, marked, true);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->type(), LensType::telephoto);
    // Forward from the last index, 2, wraps to 0.
    marked = CameraDrawerModel::switchLens(camera, marked, true);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->type(), LensType::selfie);
    // `false` steps back, and from index 0 wraps to 2.
    marked = CameraDrawerModel::switchLens(camera, marked, false);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->type(), LensType::telephoto);

    // One lens stays; a lens the phone does not list, a phone without a
    // list, and a camera that is not a phone do nothing.
    EXPECT_EQ(
        CameraDrawerModel::switchLens(phone("P2", std::vector{LensType::wide}), lens(LensType::wide), true)->type(),
        LensType::wide);
    EXPECT_FALSE(CameraDrawerModel::switchLens(camera, lens(LensType::ultraWide), true));
    EXPECT_FALSE(CameraDrawerModel::switchLens(phone("P3"), lens(LensType::wide), true));
    EXPECT_FALSE(CameraDrawerModel::switchLens(Camera::avCamera("A"), lens(LensType::wide), true));
    // With no lens marked there is no place to step from, so the result is null too.
    EXPECT_FALSE(CameraDrawerModel::switchLens(camera, nullptr, true));
}

TEST(FilterDrawerModel, OffersFourteenLooksAndSelectsByRawValue) {
    const auto themes = Theme::themesInDrawer();
    std::vector<std::string> names;
    for (const auto& theme : themes) names.emplace_back(theme.rawValue());
    // The order matters as well as the names, since the drawer's item numbers below are positions
    // in this list.
    EXPECT_EQ(names, (std::vector<std::string>{"Neutral", "Reykjavik", "Paris", "Stockholm", "Lisboa", "Berlin",
                                               "Tallinn", "Singapore", "Tokyo", "Fiji", "Barcelona", "Auckland",
                                               "Los Angeles", "Dallas"}));

    FilterDrawerModel model(&MainLoop::shared());
    model.setup(themes, Theme(Theme::tokyo));
    // Counting from 0, Tokyo is the ninth look, so item 8.
    EXPECT_EQ(model.selectedItem(), 8);
    // Re-picking the selected look applies it again.
    EXPECT_EQ(model.pick(8), Theme(Theme::tokyo));
    EXPECT_EQ(model.pick(0), Theme(Theme::neutral));
    EXPECT_EQ(model.selectedItem(), 0);
    // Fourteen looks take items 0 to 13, so 14 is the first one out of range and yields no theme.
    EXPECT_FALSE(model.pick(14));

    FilterDrawerModel party(&MainLoop::shared());
    // Party is a valid theme but not among the fourteen offered, so the drawer opens with nothing
    // selected.
    party.setup(themes, Theme(Theme::party));
    EXPECT_FALSE(party.selectedItem());
}

}  // namespace
}  // namespace sorven::composition
