// The property scaffolding both plug-ins share: value encodings, ownership
// of what is handed out, scope-dependent getters, and the checks of the
// host's pointers and sizes before any byte is written or read.
#include "plugins/common/PropertyTable.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "plugins/common/FourCC.h"

namespace sorven::plugin {
namespace {

constexpr std::uint32_t kScopeA = fourCC("inpt"), kScopeB = fourCC("outp");

// Builds an address with element 0; the scope is global unless a test names another.
SorvenPropertyAddress at(std::uint32_t selector, std::uint32_t scope = fourCC("glob")) { return {selector, scope, 0}; }

// A reference-counted object whose count the test can watch.
struct CountedObject {
    // Has to stay the first member: retain and release receive a pointer to it and cast that to
    // the whole object.
    SorvenRef base;
    // The initial 1 stands for the test's own reference, so a balanced sequence of retains and
    // releases ends at 1 again.
    std::atomic<int> references{1};
    static SorvenRef* retain(SorvenRef* ref) {
        reinterpret_cast<CountedObject*>(ref)->references++;
        return ref;
    }
    // Counts down and frees nothing, because the object lives on the test's stack.
    static void release(SorvenRef* ref) { reinterpret_cast<CountedObject*>(ref)->references--; }
    static constexpr SorvenRefClass kClass{1, fourCC("test"), &retain, &release};
    CountedObject() : base{&kClass} {}
};

class PropertyTableTest : public ::testing::Test {
protected:
    // Registers one property for each behaviour under test: fixed values, an empty array, a getter
    // that looks at the scope, one that reads live state, and a settable one. The lambdas capture
    // the fixture, which owns both the table and the state they use, so the pointer stays valid as
    // long as the table.
    void SetUp() override {
        table.add(fourCC("name"), Property::constant(PropertyValue::text("Sorven Audio")));
        table.add(fourCC("numb"), Property::constant(PropertyValue::uint32(7)));
        table.add(fourCC("none"), Property::constant(PropertyValue::uint32Array({})));
        table.add(
            fourCC("scop"), Property::computed([](const PropertyQuery& query) {
                // Three elements against one, so the scope shows in the size alone: 12 bytes for
                // the first scope, 4 for every other.
                return query.scope == kScopeA ? PropertyValue::uint32Array({4, 5, 6}) : PropertyValue::uint32Array({8});
            }));
        table.add(fourCC("cnt "), Property::computed([this]() { return PropertyValue::uint32(counter); }));
        table.add(fourCC("setf"), Property::settable<float>([this]() { return PropertyValue::float32(level); },
                                                            [this](float value) { level = value; }));
    }

    // Shorthand for a read without a qualifier.
    int get(std::uint32_t selector, std::uint32_t dataSize, std::uint32_t* used, void* data,
            std::uint32_t scope = fourCC("glob")) {
        return table.getPropertyData(at(selector, scope), 0, nullptr, dataSize, used, data);
    }

    PropertyTable table;
    // The starting values here and below are what tests compare with to show that a refused or
    // ignored set changed nothing.
    std::uint32_t counter = 41;
    float level = 0.25f;
};

TEST_F(PropertyTableTest, ValueKindsHaveTheirSizesAndBytes) {
    const AudioStreamBasicDescription format{44100.0, fourCC("lpcm"), 9, 4, 1, 4, 1, 32, 0};
    const AudioStreamRangedDescription ranged{format, {44100.0, 44100.0}};
    struct Case {
        const char* name;
        PropertyValue value;
        std::uint32_t size;
    };
    // The less obvious sizes: a channel layout is a 12-byte header plus 20 bytes per description,
    // so 32 for one and 52 for two. A range is two doubles, and a text counts as the 8-byte
    // pointer handed out, whatever its length.
    const Case cases[] = {
        {"u32", PropertyValue::uint32(7), 4},
        {"i32", PropertyValue::int32(-7), 4},
        {"f32", PropertyValue::float32(0.5f), 4},
        {"f64", PropertyValue::float64(44100.0), 8},
        {"range", PropertyValue::valueRange({-96.0, 6.0}), 16},
        {"asbd", PropertyValue::basicDescription(format), 40},
        {"asrd", PropertyValue::rangedDescription(ranged), 56},
        {"layout of 1", PropertyValue::channelLayout(0, 0, {{1, 0, {0, 0, 0}}}), 32},
        {"layout of 2", PropertyValue::channelLayout(0, 0, {{1, 0, {0, 0, 0}}, {2, 0, {0, 0, 0}}}), 52},
        {"u32 array", PropertyValue::uint32Array({1, 2, 3}), 12},
        {"range array", PropertyValue::valueRangeArray({{1, 2}, {3, 4}}), 32},
        {"text", PropertyValue::text("x"), 8},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.size(), c.size) << c.name;

    std::array<std::byte, 56> bytes{};
    PropertyValue::rangedDescription(ranged).write(bytes.data());
    AudioStreamRangedDescription back;
    std::memcpy(&back, bytes.data(), sizeof back);
    // The three fields checked lie at bytes 8, 32 and 48, so a shift within the format or between
    // format and range would show.
    EXPECT_EQ(back.format.formatID, fourCC("lpcm"));
    EXPECT_EQ(back.format.bitsPerChannel, 32u);
    EXPECT_EQ(back.sampleRateRange.maximum, 44100.0);

    // Eight 32-bit words are exactly the 32 bytes of a layout with one description.
    std::array<std::uint32_t, 8> layout{};
    PropertyValue::channelLayout(5, 6, {{1, 0, {0, 0, 0}}}).write(layout.data());
    EXPECT_EQ(layout[0], 5u);
    EXPECT_EQ(layout[1], 6u);
    // The third word is the number of descriptions, taken from the list that was passed.
    EXPECT_EQ(layout[2], 1u);
    EXPECT_EQ(layout[3], 1u);  // the first description's label
}

TEST_F(PropertyTableTest, EachTextWrittenIsANewObjectTheCallerOwns) {
    SorvenRef* first = nullptr;
    SorvenRef* second = nullptr;
    std::uint32_t used = 0;
    // The data written is a pointer, so the buffer is the address of the variable and its size is
    // 8.
    ASSERT_EQ(get(fourCC("name"), 8, &used, &first), 0);
    ASSERT_EQ(get(fourCC("name"), 8, &used, &second), 0);
    EXPECT_EQ(used, 8u);
    ASSERT_NE(first, nullptr);
    // Distinct objects even though the property is constant: each read gives the caller one of its
    // own to release.
    EXPECT_NE(first, second);
    EXPECT_EQ(textOf(first), "Sorven Audio");
    SorvenRelease(first);
    EXPECT_EQ(textOf(second), "Sorven Audio");  // untouched by the first one's release
    SorvenRelease(second);
}

TEST_F(PropertyTableTest, ReferencesAreHandedOutRetainedOnce) {
    CountedObject object;
    {
        // The inner block ends the table's life before the last count is checked, so the reference
        // it kept has to be given back by then.
        PropertyTable references;
        references.add(fourCC("wrap"), Property::constant(PropertyValue::wrapper({&object.base})));
        EXPECT_EQ(object.references, 2);  // the table keeps one
        SorvenRef* out = nullptr;
        std::uint32_t used = 0;
        ASSERT_EQ(references.getPropertyData(at(fourCC("wrap")), 0, nullptr, 8, &used, &out), 0);
        EXPECT_EQ(out, &object.base);
        // One for the test, one for the table and one for the caller, who gives it back with the
        // release below.
        EXPECT_EQ(object.references, 3);
        SorvenRelease(out);
    }
    // A temporary value that retained without releasing, or released twice, would leave a number
    // other than 1.
    EXPECT_EQ(object.references, 1);
}

TEST_F(PropertyTableTest, EmptyArrayReportsSizeZeroAndLeavesTheBufferUntouched) {
    std::array<std::uint8_t, 8> buffer;
    // The pattern makes a stray write visible, which a zeroed buffer could hide.
    buffer.fill(0xAB);
    // Starts away from 0 to prove that the size word is written even when no data is.
    std::uint32_t used = 99;
    EXPECT_EQ(get(fourCC("none"), buffer.size(), &used, buffer.data()), 0);
    EXPECT_EQ(used, 0u);
    for (auto b : buffer) EXPECT_EQ(b, 0xAB);
}

TEST_F(PropertyTableTest, UnknownSelectorIsAbsentReportsSizeZeroAndWritesNothing) {
    std::uint32_t buffer = 0xABABABAB, used = 99, size = 99;
    // Starts as true, so the false expected below must really have been written.
    bool settable = true;
    EXPECT_FALSE(table.hasProperty(at(fourCC("what"))));
    // An unknown selector is not an error: the queries return 0 with false or size zero, and
    // hasProperty is what tells an absent property from an empty one.
    EXPECT_EQ(table.isPropertySettable(at(fourCC("what")), &settable), 0);
    EXPECT_FALSE(settable);
    EXPECT_EQ(table.getPropertyDataSize(at(fourCC("what")), 0, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(get(fourCC("what"), 4, &used, &buffer), 0);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(buffer, 0xABABABABu);
}

TEST_F(PropertyTableTest, OnlyTheScopeDependentGetterAnswersByScope) {
    std::uint32_t size = 0;
    for (auto scope : {kScopeA, kScopeB, fourCC("glob")}) {
        EXPECT_EQ(table.getPropertyDataSize(at(fourCC("scop"), scope), 0, nullptr, &size), 0);
        // The global scope takes the getter's other branch, so it gives one element just as the
        // second scope does.
        EXPECT_EQ(size, scope == kScopeA ? 12u : 4u);
        std::uint32_t number = 0, used = 0;
        EXPECT_EQ(get(fourCC("numb"), 4, &used, &number, scope), 0);
        EXPECT_EQ(number, 7u);
    }
}

TEST_F(PropertyTableTest, ComputedGettersReadStateAtEachRequest) {
    std::uint32_t value = 0, used = 0;
    EXPECT_EQ(get(fourCC("cnt "), 4, &used, &value), 0);
    EXPECT_EQ(value, 41u);
    // Changes the state behind the getter without touching the table; a value cached when the
    // property was added would still read 41.
    counter = 42;
    EXPECT_EQ(get(fourCC("cnt "), 4, &used, &value), 0);
    EXPECT_EQ(value, 42u);
}

TEST_F(PropertyTableTest, SettersTakeOneValueAndReadOnlyPropertiesIgnoreSets) {
    bool settable = false;
    EXPECT_EQ(table.isPropertySettable(at(fourCC("setf")), &settable), 0);
    EXPECT_TRUE(settable);
    const float half = 0.5f;
    EXPECT_EQ(table.setPropertyData(at(fourCC("setf")), 0, nullptr, sizeof half, &half), 0);
    EXPECT_EQ(level, 0.5f);

    // The variable still holds true from the settable property, so this call has to overwrite it.
    EXPECT_EQ(table.isPropertySettable(at(fourCC("cnt ")), &settable), 0);
    EXPECT_FALSE(settable);
    const std::uint32_t seven = 7;
    // A set on a read-only or unknown property returns 0 and drops the value, so the status does
    // not tell the caller that it was stored.
    EXPECT_EQ(table.setPropertyData(at(fourCC("cnt ")), 0, nullptr, sizeof seven, &seven), 0);
    EXPECT_EQ(table.setPropertyData(at(fourCC("what")), 0, nullptr, sizeof seven, &seven), 0);
    EXPECT_EQ(counter, 41u);
}

TEST_F(PropertyTableTest, ShortBuffersAndNullPointersAreRefusedWithoutTouchingAnything) {
    std::array<std::uint8_t, 16> buffer;
    buffer.fill(0xAB);
    std::uint32_t used = 99;
    // A value larger than the buffer: nothing written, the size word kept.
    EXPECT_EQ(get(fourCC("scop"), 8, &used, buffer.data(), kScopeA), -EMSGSIZE);
    // A text needs 8 bytes for its pointer, so 4 are refused.
    EXPECT_EQ(get(fourCC("name"), 4, &used, buffer.data()), -EMSGSIZE);
    // On refusal the size word keeps its old content, unlike for an empty or unknown property,
    // where it becomes 0.
    EXPECT_EQ(used, 99u);
    for (auto b : buffer) EXPECT_EQ(b, 0xAB);
    // Null size word or null buffer.
    EXPECT_EQ(get(fourCC("numb"), 4, nullptr, buffer.data()), -EINVAL);
    EXPECT_EQ(get(fourCC("numb"), 4, &used, nullptr), -EINVAL);
    EXPECT_EQ(table.getPropertyDataSize(at(fourCC("numb")), 0, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(table.isPropertySettable(at(fourCC("numb")), nullptr), -EINVAL);
    // An empty value needs no buffer.
    EXPECT_EQ(get(fourCC("none"), 0, &used, nullptr), 0);
    EXPECT_EQ(used, 0u);
    // A setter is not called with fewer bytes than its value.
    const std::uint16_t tooShort = 1;
    // Two bytes are offered where the setter takes a four-byte float, and the size is checked
    // before the setter runs.
    EXPECT_EQ(table.setPropertyData(at(fourCC("setf")), 0, nullptr, sizeof tooShort, &tooShort), -EMSGSIZE);
    EXPECT_EQ(table.setPropertyData(at(fourCC("setf")), 0, nullptr, 4, nullptr), -EINVAL);
    // Still the starting value, so neither refused set reached the setter.
    EXPECT_EQ(level, 0.25f);
    for (auto b : buffer) EXPECT_EQ(b, 0xAB);
}

TEST_F(PropertyTableTest, ConversionGettersReadTheirInputFromTheBufferAndZeroForASizeQuery) {
    table.add(fourCC("dbl "), Property::computed([](const PropertyQuery& query) {
                  return PropertyValue::float32(2.0f * query.input<float>() + 1.0f);
              }));
    std::uint32_t size = 0;
    // With no buffer to read from, the input counts as zero; the getter still runs and its float
    // result gives the size 4.
    EXPECT_EQ(table.getPropertyDataSize(at(fourCC("dbl ")), 0, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    // Both input and output: the getter reads 3 from it, and 2 * 3 + 1 = 7 replaces it.
    float value = 3.0f;
    std::uint32_t used = 0;
    EXPECT_EQ(get(fourCC("dbl "), 4, &used, &value), 0);
    EXPECT_EQ(value, 7.0f);
}

}  // namespace
}  // namespace sorven::plugin
