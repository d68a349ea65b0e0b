// The device's property table: every selector's value, the scope rules of
// 'ownd' and 'stm#', the running flag, and the icon left out when its file
// is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DriverHarness.h"
#include "plugins/audio/AudioConfiguration.h"

namespace sorven::audio::test {
namespace {

// Reads the device's properties through the driver's C table and compares them with values written
// out here, so a changed constant shows up as a failure. The tests that need a driver build their
// own DriverHarness, so no state passes from one test to the next. Reads go through the harness's
// typed helpers, which also check the size the driver reports. The running flag is the one value
// that is moved here, by StartIO and StopIO; a write through the table is tried as well and must
// change nothing.
TEST(DeviceProperties, NumbersAndCodes) {
    DriverHarness h;
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {fourCC("bcls"), fourCC("aobj")},
        {fourCC("clas"), fourCC("adev")},
        {fourCC("stdv"), 1},
        {fourCC("saft"), 0},
        {fourCC("ltnc"), 0},
        {fourCC("tran"), fourCC("virt")},
        {fourCC("hidn"), 0},
        {fourCC("dflt"), 1},
        {fourCC("sflt"), 1},
        {fourCC("clkd"), 0},
        {fourCC("akin"), 3},
        {fourCC("livn"), 1},
        {fourCC("goin"), 0},
        {fourCC("ring"), 16384},
        {fourCC("cstb"), 1},
    };
    for (const auto& [selector, expected] : cases)
        EXPECT_EQ(h.value<std::uint32_t>(kDevice, selector), expected) << plugin::fourCCText(selector);
    // The rate is a double, so it cannot sit in the table above: value fails when the size differs
    // from that of the type asked for.
    EXPECT_EQ(h.value<double>(kDevice, fourCC("nsrt")), 44100.0);
    const auto rates = h.bytes(kDevice, fourCC("nsr#"));
    // Has to be fatal, because the copy below takes 16 bytes (two doubles) whatever the vector
    // holds.
    ASSERT_EQ(rates.size(), 16u);
    AudioValueRange range;
    std::memcpy(&range, rates.data(), sizeof range);
    // Both ends are equal: the one range offered allows a single rate.
    EXPECT_EQ(range.minimum, 44100.0);
    EXPECT_EQ(range.maximum, 44100.0);
    EXPECT_EQ(h.list(kDevice, fourCC("dch2")), (std::vector<std::uint32_t>{1, 2}));
}

// The harness sets the build constants before it creates the driver, and these texts depend on
// them. The 'uid ' and 'muid' values are what deviceUID and modelUID make of the 'lnam' text.
TEST(DeviceProperties, TextsComeFromTheBuildConstants) {
    DriverHarness h;
    EXPECT_EQ(h.text(kDevice, fourCC("lnam")), "Sorven Audio");
    EXPECT_EQ(h.text(kDevice, fourCC("lmak")), "Sorven Technologies");
    EXPECT_EQ(h.text(kDevice, fourCC("uid ")), "SorvenAudio_UID");
    EXPECT_EQ(h.text(kDevice, fourCC("muid")), "SorvenAudio_ModelUID");
    EXPECT_EQ(h.text(kDevice, fourCC("capp")), "co.sorven.mac");
}

TEST(DeviceProperties, UniqueIdentifierDropsSpacesAndAddsTheSuffix) {
    EXPECT_EQ(deviceUID("Sorven Audio"), "SorvenAudio_UID");
    EXPECT_EQ(deviceUID("Microphone"), "Microphone_UID");
    // Leading, doubled and trailing spaces all go, not just single ones between words.
    EXPECT_EQ(deviceUID(" A  B "), "AB_UID");
    EXPECT_EQ(modelUID("Sorven Audio"), "SorvenAudio_ModelUID");
}

TEST(DeviceProperties, OwnedObjectsAndStreamsDependOnTheScope) {
    DriverHarness h;
    using List = std::vector<std::uint32_t>;
    struct Case {
        std::uint32_t selector;
        std::uint32_t scope;
        List expected;
    };
    // The global lists are the input's followed by the output's, and the order counts because
    // whole vectors are compared. An unknown scope gives an empty list with result 0 for 'ownd'
    // and 'stm#', while 'ctrl' ignores the scope.
    const Case cases[] = {
        {fourCC("ownd"), kInput, {4, 5, 6}},
        {fourCC("ownd"), kOutput, {8, 9, 10}},
        {fourCC("ownd"), kGlobal, {4, 5, 6, 8, 9, 10}},
        {fourCC("ownd"), fourCC("wxyz"), {}},
        {fourCC("stm#"), kInput, {4}},
        {fourCC("stm#"), kOutput, {8}},
        {fourCC("stm#"), kGlobal, {4, 8}},
        {fourCC("stm#"), 0, {}},
        {fourCC("ctrl"), kInput, {5, 6, 9, 10}},
        {fourCC("ctrl"), kGlobal, {5, 6, 9, 10}},
        {fourCC("ctrl"), 0, {5, 6, 9, 10}},
    };
    for (const auto& c : cases) {
        const auto label = plugin::fourCCText(c.selector) + " in " + plugin::fourCCText(c.scope);
        // Starts at a value no case expects, so a call that leaves the size alone fails even where
        // the list is empty.
        std::uint32_t size = 99;
        EXPECT_EQ(h.dataSize(kDevice, c.selector, c.scope, &size), 0);
        // Four bytes per identifier: three objects report 12, six report 24.
        EXPECT_EQ(size, c.expected.size() * 4) << label;
        EXPECT_EQ(h.list(kDevice, c.selector, c.scope), c.expected) << label;
    }
    // Every other selector answers the same whatever the scope.
    EXPECT_EQ(h.value<std::uint32_t>(kDevice, fourCC("ring"), kInput), 16384u);
    EXPECT_EQ(h.value<std::uint32_t>(kDevice, fourCC("ring"), 0), 16384u);
}

TEST(DeviceProperties, PreferredLayoutHasOneDescriptionPerChannel) {
    DriverHarness h;
    const auto layout = h.bytes(kDevice, fourCC("srnd"));
    // Three 4-byte header words and one 20-byte description make 32.
    ASSERT_EQ(layout.size(), 32u);
    std::uint32_t header[4];
    std::memcpy(header, layout.data(), sizeof header);
    EXPECT_EQ(header[0], 0u);  // tag: given by its descriptions
    EXPECT_EQ(header[1], 0u);  // bitmap
    EXPECT_EQ(header[2], 1u);  // one description
    EXPECT_EQ(header[3], 1u);  // its label
    float coordinates[3];
    // The coordinates are the last 12 bytes, 20 to 31. Bytes 16 to 19, between the label and them,
    // are not checked.
    std::memcpy(coordinates, layout.data() + 20, sizeof coordinates);
    for (float c : coordinates) EXPECT_EQ(c, 0.0f);
}

TEST(DeviceProperties, RunningFollowsStartsAndStops) {
    DriverHarness h;
    const auto running = [&] { return h.value<std::uint32_t>(kDevice, fourCC("goin")); };
    EXPECT_EQ(running(), 0u);
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(running(), 1u);
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    ASSERT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    // Two starts and one stop leave one start open, so the device still runs; the second stop
    // brings the flag down.
    EXPECT_EQ(running(), 1u);
    ASSERT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(running(), 0u);
}

TEST(DeviceProperties, NothingIsSettable) {
    DriverHarness h;
    // Walks the device's own table, so a selector added later is covered without a change here.
    for (auto selector : h.device().properties().selectors()) {
        EXPECT_FALSE(h.settable(kDevice, selector)) << plugin::fourCCText(selector);
    }
    // The write is accepted with result 0 and then ignored, so the code alone does not tell a
    // caller that nothing changed.
    EXPECT_EQ(h.set<double>(kDevice, fourCC("nsrt"), 48000.0), 0);
    EXPECT_EQ(h.value<double>(kDevice, fourCC("nsrt")), 44100.0);
}

TEST(DeviceProperties, IconIsTheFileBesideThePluginAndLeftOutWithoutIt) {
    DriverHarness withIcon;
    EXPECT_EQ(withIcon.device().properties().count(), 28u);
    // The getter hands out a reference, which adopt takes over so that it is released at the end
    // of the test.
    auto url = plugin::RefPtr::adopt(withIcon.value<SorvenRef*>(kDevice, fourCC("icon")));
    EXPECT_EQ(SorvenRefType(url.get()), static_cast<std::uint32_t>(SORVEN_REF_TYPE_URL));
    EXPECT_EQ(plugin::textOf(url.get()), "file://" + (withIcon.iconDirectory->path() / "icon.png").string());

    DriverHarness withoutIcon({.icon = false});
    EXPECT_FALSE(withoutIcon.has(kDevice, fourCC("icon")));
    // One entry fewer than above: without the file the selector is absent from the table, not
    // present with an empty value.
    EXPECT_EQ(withoutIcon.device().properties().count(), 27u);
    EXPECT_EQ(withoutIcon.text(kDevice, fourCC("uid ")), "SorvenAudio_UID");
}

}  // namespace
}  // namespace sorven::audio::test
