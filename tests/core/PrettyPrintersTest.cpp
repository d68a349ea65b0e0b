/*
 * Checks two printers. The JSON printers turn an encodable value or raw JSON bytes into indented
 * text with sorted keys; on failure they return nothing and log one error, which the fixture
 * collects from the log stream. The other printer, prettyPrintUnknown, renders a dictionary as
 * lines of keys and values and calls for deeper levels with a growing prefix, returning nothing
 * for other kinds of value.
 */
#include "kit/core/helpers/PrettyPrinters.h"

#include <gtest/gtest.h>

#include "kit/core/Log.h"
#include "kit/platform/reactive/Reactive.h"
#include "support/TestSupport.h"

using namespace sorven;
using nlohmann::json;

namespace {

struct Clip {
    std::string zeta;
    int alpha;
    std::vector<std::string> middle;
};
void to_json(json& j, const Clip& c) {
    // Written deliberately out of order: the printer must sort.
    j = nlohmann::ordered_json{{"zeta", c.zeta}, {"alpha", c.alpha}, {"middle", c.middle}};
}

// Encodes without trouble, but to a bare string, which the printer refuses at the top level.
struct Bare {};
void to_json(json& j, const Bare&) { j = "just text"; }

// Fails inside the encoder itself; its message is expected in the log unchanged.
struct Broken {};
void to_json(json&, const Broken&) { throw std::runtime_error("cannot encode Broken"); }

// googletest builds a new fixture for each test, so the error counts start from zero.
class PrettyPrintersTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        subscription = Log::logs().sink([this](const Log::Entry& e) {
            if (e.level == Log::Level::error) errors.push_back(e.message);
        });
    }
    // Declared before the subscription, so it is destroyed after it and the callback does not
    // outlive the list.
    std::vector<std::string> errors;
    Cancellable subscription;
};

// The marker makes a missing result show up as a readable mismatch rather than as a read of an
// empty optional.
std::string text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}

}  // namespace

TEST_F(PrettyPrintersTest, JSONComesOutPrettyWithSortedKeysAtEveryLevel) {
    // Keys sort by character code, so the capital "B" comes before "a".
    const json value = {{"b", {{"z", 1}, {"a", {{"y", true}, {"c", nullptr}}}}}, {"B", 2}, {"a", json::array({3})}};
    const std::string expected =
        "{\n"
        "  \"B\": 2,\n"
        "  \"a\": [\n"
        "    3\n"
        "  ],\n"
        "  \"b\": {\n"
        "    \"a\": {\n"
        "      \"c\": null,\n"
        "      \"y\": true\n"
        "    },\n"
        "    \"z\": 1\n"
        "  }\n"
        "}";
    EXPECT_EQ(text(prettyPrintedJSONData(value)), expected);
    EXPECT_EQ(prettyPrintedJSONString(value), expected);
    const std::string compact = value.dump();
    EXPECT_EQ(prettyPrintedJSON(std::span(reinterpret_cast<const std::uint8_t*>(compact.data()), compact.size())),
              expected);

    EXPECT_EQ(text(prettyPrintedJSONData(Clip{"z", 1, {"m"}})),
              "{\n  \"alpha\": 1,\n  \"middle\": [\n    \"m\"\n  ],\n  \"zeta\": \"z\"\n}");
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrettyPrintersTest, FailuresGiveNothingAndLogOneErrorEach) {
    EXPECT_FALSE(prettyPrintedJSONData(Bare{}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(prettyPrintedJSONData(42));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_FALSE(prettyPrintedJSONString(Broken{}));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors.back(), "cannot encode Broken");
    // Cut off in the middle, so parsing fails; the "7" further down parses but is refused as a
    // scalar.
    const std::string notJSON = "{\"a\":";
    EXPECT_FALSE(prettyPrintedJSON(std::span(reinterpret_cast<const std::uint8_t*>(notJSON.data()), notJSON.size())));
    EXPECT_EQ(errors.size(), 4u);
    const std::string scalar = "7";
    EXPECT_FALSE(prettyPrintedJSON(std::span(reinterpret_cast<const std::uint8_t*>(scalar.data()), scalar.size())));
    EXPECT_EQ(errors.size(), 5u);
}

TEST(PrettyPrintUnknown, RendersOneLinePerKeyInCodePointOrder) {
    EXPECT_EQ(prettyPrintUnknown(json{{"b", "text"}, {"a", 1}}, 0), " a : 1\n b : text\n");
    // At level 1 the prefix becomes dashes and a closing rule follows the last key; level 0 has
    // neither.
    EXPECT_EQ(prettyPrintUnknown(json{{"b", "text"}, {"a", 1}}, 1),
              "-- a : 1\n-- b : text\n ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ \n");
    // Booleans print as 1 and 0, just like numbers.
    EXPECT_EQ(prettyPrintUnknown(json{{"x", 1.5}, {"Z", true}, {"y", false}, {"w", -3}}, 0),
              " Z : 1\n w : -3\n x : 1.5\n y : 0\n");
    EXPECT_EQ(prettyPrintUnknown(json::object(), 0), "\n");
}

TEST(PrettyPrintUnknown, NestsArraysOfDictionariesAndFallsBackForOtherValues) {
    const json profile = {
        {"_name", "graphics"},
        {"_items", json::array({{{"_name", "card0"}, {"driver", "i915"}}, {{"_name", "card1"}}})},
        {"nested", {{"k", 1}}},
        {"list", json::array({1, 2})},
        {"none", nullptr},
    };
    // Each dictionary in the array is printed one level deeper and followed by an empty line. The
    // nested dictionary, the number list and the null take the fallback form, compact JSON inside
    // Optional(...) with no leading space.
    const std::string expected =
        " _items : \n"
        "-- _name : card0\n"
        "-- driver : i915\n"
        " ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ \n"
        "\n"
        "-- _name : card1\n"
        " ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ \n"
        "\n"
        " _name : graphics\n"
        "list : Optional([1,2])\n"
        "nested : Optional({\"k\":1})\n"
        "none : Optional(null)\n";
    EXPECT_EQ(prettyPrintUnknown(profile, 0), expected);
}

TEST(PrettyPrintUnknown, NothingForANonDictionary) {
    // Nothing at all, unlike the empty dictionary above, which gives a single newline.
    EXPECT_FALSE(prettyPrintUnknown(json::array({1}), 0));
    EXPECT_FALSE(prettyPrintUnknown(json("text"), 0));
}
