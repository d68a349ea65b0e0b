// The plug-in, stream, volume and mute objects: their tables, the volume
// curve, clamping, and notifications only on an actual change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "DriverHarness.h"

namespace sorven::audio::test {
namespace {

using Addresses = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // selector, scope

// Flattens a notification into selector and scope pairs, so that one vector comparison covers the
// number, order and content of its addresses. The pair has no room for the element, which is why
// it is checked against 0 here.
Addresses addressesOf(const RecordingHost::Change& change) {
    Addresses out;
    for (const auto& a : change.addresses) {
        EXPECT_EQ(a.element, 0u);
        out.emplace_back(a.selector, a.scope);
    }
    return out;
}

// The eight selectors read here and uidd, which the next test covers, account for the nine
// entries.
TEST(PluginObject, AnswersItsTable) {
    DriverHarness h;
    EXPECT_EQ(h.driver->object(kPlugin)->properties().count(), 9u);
    EXPECT_EQ(h.text(kPlugin, fourCC("lnam")), "Sorven Audio");
    EXPECT_EQ(h.text(kPlugin, fourCC("lmak")), "Sorven Technologies");
    EXPECT_EQ(h.text(kPlugin, fourCC("rsrc")), "");
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("bcls")), fourCC("aobj"));
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("clas")), fourCC("aplg"));
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("stdv")), 0u);
    // Read as one 32-bit word, both lists must give 3, the identifier that uidd answers for the
    // device and that the streams report as their owner.
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("ownd")), 3u);
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("dev#")), 3u);
}

TEST(PluginObject, TranslatesOnlyTheDevicesOwnIdentifier) {
    DriverHarness h;
    struct Case {
        const char* uid;
        std::uint32_t device;
    };
    const Case cases[] = {{"SorvenAudio_UID", 3}, {"Sorven Audio", 0}, {"OtherAudio_UID", 0}, {"", 0}};
    for (const auto& c : cases) {
        // The qualifier below is a raw pointer to this text, so the reference has to stay held
        // until the call has returned.
        auto text = plugin::RefPtr::adopt(plugin::makeText(c.uid));
        const SorvenRef* qualifier = text.get();
        // The qualifier data is the text pointer itself, not its characters, hence the address of
        // the local variable and the size of a pointer.
        const auto data = h.bytes(kPlugin, fourCC("uidd"), kGlobal, &qualifier, sizeof qualifier);
        // Starts at a number no case expects, so an answer that was never copied cannot pass for
        // the 0 that means no match.
        std::uint32_t answer = 99;
        ASSERT_EQ(data.size(), 4u);
        std::memcpy(&answer, data.data(), 4);
        EXPECT_EQ(answer, c.device) << c.uid;
    }
    EXPECT_EQ(h.value<std::uint32_t>(kPlugin, fourCC("uidd")), 0u);  // no qualifier at all
}

TEST(StreamObjects, DescribeTheirSideAndTheOneFormat) {
    DriverHarness h;
    struct Case {
        std::uint32_t id;
        const char* name;
        std::uint32_t direction;
        std::uint32_t terminal;
    };
    const Case cases[] = {{kInputStream, "Input", 1, fourCC("micr")}, {kOutputStream, "Output", 0, fourCC("spkr")}};
    for (const auto& c : cases) {
        EXPECT_EQ(h.driver->object(c.id)->properties().count(), 15u);
        EXPECT_EQ(h.text(c.id, fourCC("lnam")), c.name);
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("sdir")), c.direction);
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("term")), c.terminal);
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("clas")), fourCC("astr"));
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("stdv")), 3u);
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("schn")), 1u);
        EXPECT_EQ(h.value<std::uint32_t>(c.id, fourCC("ltnc")), 0u);
        EXPECT_TRUE(h.list(c.id, fourCC("ownd")).empty());
        for (auto selector : {fourCC("sfmt"), fourCC("pft ")}) {
            const auto data = h.bytes(c.id, selector);
            // The 40 bytes are one 8-byte double and eight 32-bit fields. The assertion stops the
            // test before the copy below could read past a shorter answer.
            ASSERT_EQ(data.size(), 40u);
            AudioStreamBasicDescription f;
            std::memcpy(&f, data.data(), sizeof f);
            EXPECT_EQ(f.sampleRate, 44100.0);
            const std::uint32_t fields[] = {f.formatID,      f.formatFlags,      f.bytesPerPacket, f.framesPerPacket,
                                            f.bytesPerFrame, f.channelsPerFrame, f.bitsPerChannel, f.reserved};
            // Same order as the fields above. The sizes agree with each other: one channel of 32
            // bits makes 4 bytes per frame, and one frame per packet makes 4 bytes per packet.
            const std::uint32_t expected[] = {fourCC("lpcm"), 9, 4, 1, 4, 1, 32, 0};
            // The comparison takes its length from the first array alone, so both must keep the
            // same number of entries.
            EXPECT_TRUE(std::equal(std::begin(fields), std::end(fields), std::begin(expected)));
        }
        for (auto selector : {fourCC("sfma"), fourCC("pfta")}) {
            const auto data = h.bytes(c.id, selector);
            // A 40-byte format followed by a rate range of two doubles: 40 + 16 = 56.
            ASSERT_EQ(data.size(), 56u);
            AudioStreamRangedDescription r;
            std::memcpy(&r, data.data(), sizeof r);
            EXPECT_EQ(r.format.formatID, fourCC("lpcm"));
            // Minimum and maximum coincide, so the range admits the single rate that the current
            // format reports.
            EXPECT_EQ(r.sampleRateRange.minimum, 44100.0);
            EXPECT_EQ(r.sampleRateRange.maximum, 44100.0);
        }
    }
}

TEST(StreamObjects, ActiveFlagIsTheOnlySettableProperty) {
    DriverHarness h;
    EXPECT_EQ(h.value<std::uint32_t>(kOutputStream, fourCC("sact")), 0u);
    EXPECT_TRUE(h.settable(kOutputStream, fourCC("sact")));
    EXPECT_EQ(h.set<std::uint32_t>(kOutputStream, fourCC("sact"), 1), 0);
    EXPECT_EQ(h.value<std::uint32_t>(kOutputStream, fourCC("sact")), 1u);
    // The flag was set on the output stream; the input stream still reads 0, which shows that the
    // two do not share it.
    EXPECT_EQ(h.value<std::uint32_t>(kInputStream, fourCC("sact")), 0u);
    // Walks the selectors the table itself reports, so a property added later as settable fails
    // here without a new line in the test.
    for (auto selector : h.driver->object(kOutputStream)->properties().selectors())
        EXPECT_EQ(h.settable(kOutputStream, selector), selector == fourCC("sact")) << plugin::fourCCText(selector);
    // Unlike a volume or mute change, switching the active flag from 0 to 1 sends the host no
    // notification.
    EXPECT_TRUE(h.host.changes().empty());
}

TEST(VolumeControl, StartsAtFullScaleAndDescribesItself) {
    DriverHarness h;
    // Pairs each control with the scope it must report, so input and output swapped by mistake
    // would fail.
    for (auto [id, scope] : {std::pair{kInputVolume, kInput}, std::pair{kOutputVolume, kOutput}}) {
        EXPECT_EQ(h.driver->object(id)->properties().count(), 11u);
        EXPECT_EQ(h.value<float>(id, fourCC("lcsv")), 1.0f);
        // Full scale is the top of the decibel range, so scalar 1.0 reads as 6 dB and not as 0 dB.
        EXPECT_EQ(h.value<float>(id, fourCC("lcdv")), 6.0f);
        EXPECT_EQ(h.value<std::uint32_t>(id, fourCC("cscp")), scope);
        EXPECT_EQ(h.value<std::uint32_t>(id, fourCC("bcls")), fourCC("levl"));
        EXPECT_EQ(h.value<std::uint32_t>(id, fourCC("clas")), fourCC("vlme"));
        EXPECT_EQ(h.value<std::uint32_t>(id, fourCC("celm")), 0u);
        const auto range = h.value<AudioValueRange>(id, fourCC("lcdr"));
        EXPECT_EQ(range.minimum, -96.0);
        EXPECT_EQ(range.maximum, 6.0);
        EXPECT_TRUE(h.settable(id, fourCC("lcsv")));
        EXPECT_TRUE(h.settable(id, fourCC("lcdv")));
        // This selector converts a value in the caller's buffer and stores nothing, so it is
        // readable but not settable.
        EXPECT_FALSE(h.settable(id, fourCC("lcsd")));
    }
}

TEST(VolumeControl, SettingClampsAndNotifiesOnlyOnChange) {
    DriverHarness h;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint32_t selector;
        float input;
        float stored;
        bool notifies;
    };
    // The order matters, because each case starts from the level the one before it left. Setting 0
    // dB stores sqrt((0 + 96) / 102), about 0.9701; 20 dB is clamped to 6 dB, which is 1.0.
    // Not-a-number then stores 0.0 and counts as a change, while the last two cases arrive at the
    // 0.0 already stored and stay silent.
    const Case cases[] = {
        {fourCC("lcsv"), 1.5f, 1.0f, false},  // clamped to the current value
        {fourCC("lcsv"), -0.2f, 0.0f, true}, {fourCC("lcsv"), 0.5f, 0.5f, true},
        {fourCC("lcsv"), 0.5f, 0.5f, false}, {fourCC("lcdv"), 0.0f, std::sqrt(96.0f / 102.0f), true},
        {fourCC("lcdv"), 20.0f, 1.0f, true}, {fourCC("lcsv"), nan, 0.0f, true},
        {fourCC("lcdv"), nan, 0.0f, false},  {fourCC("lcdv"), -200.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        // Drops what earlier steps recorded, so the count below belongs to this set alone.
        h.host.clear();
        // The set reports success even when the value is clamped or is not a number.
        EXPECT_EQ(h.set<float>(kOutputVolume, c.selector, c.input), 0);
        // The level is read back as a scalar whichever selector set it, so the decibel cases also
        // check the conversion.
        EXPECT_FLOAT_EQ(h.value<float>(kOutputVolume, fourCC("lcsv")), c.stored) << c.input;
        const auto changes = h.host.changes();
        // An assertion rather than an expectation, since the first change is indexed below.
        ASSERT_EQ(changes.size(), c.notifies ? 1u : 0u) << c.input;
        if (c.notifies) {
            EXPECT_EQ(changes[0].objectID, kOutputVolume);
            // Scalar and decibels are two views of one level, so a single notification names both,
            // scalar first. The scope is global although the control itself reports the output
            // scope.
            EXPECT_EQ(addressesOf(changes[0]), (Addresses{{fourCC("lcsv"), kGlobal}, {fourCC("lcdv"), kGlobal}}));
        }
    }
    EXPECT_EQ(h.value<float>(kInputVolume, fourCC("lcsv")), 1.0f);  // the other side is untouched
}

TEST(VolumeControl, DecibelsReadBackThroughTheCurve) {
    DriverHarness h;
    // The curve is scalar squared = (dB + 96) / 102. For 0 dB that gives the square root of
    // 0.9412, about 0.9701, and the way back is 0.9412 * 102 - 96 = 0. Rounding in the square root
    // and the square is why both readings allow a tolerance.
    EXPECT_EQ(h.set<float>(kInputVolume, fourCC("lcdv"), 0.0f), 0);
    EXPECT_NEAR(h.value<float>(kInputVolume, fourCC("lcsv")), 0.9701f, 1e-4);
    EXPECT_NEAR(h.value<float>(kInputVolume, fourCC("lcdv")), 0.0f, 1e-4);
    EXPECT_EQ(h.set<float>(kInputVolume, fourCC("lcsv"), 0.0f), 0);
    EXPECT_EQ(h.value<float>(kInputVolume, fourCC("lcdv")), -96.0f);
}

TEST(VolumeControl, ConversionsAnswerInTheCallersBuffer) {
    DriverHarness h;
    struct Case {
        std::uint32_t selector;
        float input;
        float output;
    };
    // By the same curve 0.5 becomes 0.25 * 102 - 96 = -70.5. Inputs outside the range are clamped
    // first: 2.0 counts as 1.0 and -500 dB as -96 dB. Not-a-number gives the bottom of the scale.
    const Case cases[] = {
        {fourCC("lcsd"), 0.5f, -70.5f},  {fourCC("lcsd"), 1.0f, 6.0f},
        {fourCC("lcsd"), 2.0f, 6.0f},    {fourCC("lcsd"), 0.0f, -96.0f},
        {fourCC("lcds"), -96.0f, 0.0f},  {fourCC("lcds"), 6.0f, 1.0f},
        {fourCC("lcds"), -500.0f, 0.0f}, {fourCC("lcds"), std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        const SorvenPropertyAddress address{c.selector, kGlobal, 0};
        // One variable serves as input and output: the getter reads the number to convert from it
        // and writes the result over it.
        float value = c.input;
        std::uint32_t used = 0;
        EXPECT_EQ(h.table().GetPropertyData(h.ref(), kInputVolume, 0, &address, 0, nullptr, 4, &used, &value), 0);
        EXPECT_EQ(used, 4u);
        EXPECT_FLOAT_EQ(value, c.output) << plugin::fourCCText(c.selector) << " " << c.input;
    }
    std::uint32_t size = 0;  // a size query has no input and still answers
    EXPECT_EQ(h.dataSize(kInputVolume, fourCC("lcds"), kGlobal, &size), 0);
    EXPECT_EQ(size, 4u);
    // Conversions leave the stored volume alone, so there is nothing to notify.
    EXPECT_TRUE(h.host.changes().empty());
}

TEST(MuteControl, AnyNonZeroValueMutesAndOnlyChangesNotify) {
    DriverHarness h;
    EXPECT_EQ(h.driver->object(kInputMute)->properties().count(), 7u);
    EXPECT_EQ(h.value<std::uint32_t>(kInputMute, fourCC("bcvl")), 0u);
    EXPECT_EQ(h.value<std::uint32_t>(kInputMute, fourCC("bcls")), fourCC("togl"));
    EXPECT_EQ(h.value<std::uint32_t>(kInputMute, fourCC("clas")), fourCC("mute"));
    EXPECT_EQ(h.value<std::uint32_t>(kInputMute, fourCC("cscp")), kInput);
    EXPECT_EQ(h.value<std::uint32_t>(kOutputMute, fourCC("cscp")), kOutput);
    // Starting from unmuted, 2 mutes and notifies; 1 means the same state and stays silent; the
    // first 0 unmutes and notifies, the second does not. The comparison is therefore between
    // states, not between the raw numbers.
    const std::pair<std::uint32_t, bool> steps[] = {{2, true}, {1, false}, {0, true}, {0, false}};
    for (auto [input, notifies] : steps) {
        h.host.clear();
        EXPECT_EQ(h.set<std::uint32_t>(kInputMute, fourCC("bcvl"), input), 0);
        // What reads back is normalised to 0 or 1, so the 2 of the first step returns as 1.
        EXPECT_EQ(h.value<std::uint32_t>(kInputMute, fourCC("bcvl")), input != 0 ? 1u : 0u);
        const auto changes = h.host.changes();
        ASSERT_EQ(changes.size(), notifies ? 1u : 0u) << input;
        if (notifies) {
            EXPECT_EQ(changes[0].objectID, kInputMute);
            EXPECT_EQ(addressesOf(changes[0]), (Addresses{{fourCC("bcvl"), kGlobal}}));
        }
    }
    // The output side keeps its own mute state, untouched by the steps above.
    EXPECT_EQ(h.value<std::uint32_t>(kOutputMute, fourCC("bcvl")), 0u);
}

}  // namespace
}  // namespace sorven::audio::test
