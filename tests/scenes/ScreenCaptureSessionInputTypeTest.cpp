// Screen source identifiers: ids, the equality the capture session relies
// on, the partial `<`, and the strict reading of the stored form.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {
namespace {

using Source = ScreenCaptureSessionInputType;
using nlohmann::json;

// Bounds come before the two texts here so that tests about number or size can leave the name and
// owner at their defaults.
Source window(std::uint32_t id, Rect bounds, std::string name = "Doc", std::string owner = "Editor") {
    return Source::window(id, std::move(name), std::move(owner), bounds);
}

TEST(ScreenSource, Ids) {
    EXPECT_EQ(Source::display(0).id(), "display_0");
    // 4294967295 is the largest 32-bit unsigned number, so an id printed through a signed type
    // would come out as window_-1 and fail here.
    EXPECT_EQ(window(4294967295u, Rect::make(0, 0, 1, 1)).id(), "window_4294967295");
    EXPECT_EQ(Source::none().id(), "none");
}

TEST(ScreenSource, WindowsAreEqualByNumberAndSizeOnly) {
    const auto original = window(5, Rect::make(0, 0, 800, 600), "Draft", "Editor");
    EXPECT_EQ(window(5, Rect::make(300, 200, 800, 600), "Renamed", "Other"), original);
    // The size as the rectangle covers it: a negative width is the same size.
    EXPECT_EQ(window(5, Rect::make(800, 0, -800, 600)), original);
    // One unit more of width is enough to make two windows with the same number unequal.
    EXPECT_FALSE(window(5, Rect::make(0, 0, 801, 600)) == original);
    EXPECT_FALSE(window(6, Rect::make(0, 0, 800, 600)) == original);
    EXPECT_EQ(Source::display(3), Source::display(3));
    EXPECT_FALSE(Source::display(3) == Source::display(4));
    EXPECT_EQ(Source::none(), Source::none());
    // Both carry the number 5, so only the comparison of the case tells them apart.
    EXPECT_FALSE(Source::display(5) == window(5, Rect::make(0, 0, 1, 1)));
}

TEST(ScreenSource, OrderingIsOnlyWithinACase) {
    EXPECT_TRUE(Source::display(1) < Source::display(2));
    EXPECT_FALSE(Source::display(2) < Source::display(1));
    EXPECT_TRUE(window(1, Rect::make(0, 0, 9, 9)) < window(2, Rect::make(0, 0, 1, 1)));
    // Same number, different size: unequal, yet neither is less.
    const auto small = window(7, Rect::make(0, 0, 10, 10));
    const auto large = window(7, Rect::make(0, 0, 20, 20));
    EXPECT_FALSE(small == large);
    EXPECT_FALSE(small < large);
    EXPECT_FALSE(large < small);
    // Across cases neither side is less, and `<=` and `>=` both hold, even for display 1 and
    // window 7, which are not equal. So `a <= b && a >= b` must not be used as a test for
    // equality.
    for (const auto& [a, b] : std::vector<std::pair<Source, Source>>{
             {Source::display(1), small}, {Source::none(), Source::display(0)}, {Source::none(), Source::none()}}) {
        EXPECT_FALSE(a < b);
        EXPECT_FALSE(b < a);
        EXPECT_TRUE(a <= b && a >= b);
    }

    std::vector<Source> mixed = {Source::none(), window(3, Rect::make(0, 0, 1, 1)), Source::display(9),
                                 Source::display(1), window(1, Rect::make(0, 0, 1, 1))};
    // Sorting needs byCaseThenNumber because `<` is no strict weak ordering: display 1 and display
    // 9 are both unordered against none, yet 1 is less than 9. Given `<`, std::sort would have
    // undefined behaviour on this mixed list.
    std::sort(mixed.begin(), mixed.end(), Source::byCaseThenNumber);
    std::vector<std::string> ids;
    for (const auto& source : mixed) ids.push_back(source.id());
    // Displays come first, then windows, then none, with numbers ascending inside a case, whatever
    // the order of the input.
    EXPECT_EQ(ids, (std::vector<std::string>{"display_1", "display_9", "window_1", "window_3", "none"}));
}

TEST(ScreenSource, WritesAndReadsEveryCase) {
    // The values sit at the edges: the lowest and highest display number, and a window with a
    // negative fractional origin, a non-ASCII title and an empty owner.
    for (const auto& source : {Source::display(0), Source::display(4294967295u), Source::none(),
                               window(12, Rect::make(-10.5, 20, 640, 480), "Ünïcode — title", "")}) {
        const auto written = source.toJson();
        // The stored form is an object whose single key names the case.
        ASSERT_EQ(written.size(), 1u);
        const auto read = Source::fromJson(written, JsonCodingPath());
        EXPECT_EQ(read, source);
        EXPECT_EQ(read.id(), source.id());
        // Equality ignores a window's name, owner and origin, so the EXPECT_EQ above would pass
        // even if reading lost them. They are compared one by one here.
        if (const auto* w = source.asWindow()) {
            EXPECT_EQ(read.asWindow()->name, w->name);
            EXPECT_EQ(read.asWindow()->ownerName, w->ownerName);
            EXPECT_EQ(read.asWindow()->bounds, w->bounds);
        }
    }
    // Bounds are stored as two pairs, origin then size: x 1, y 2, width 3, height 4 become [[1,
    // 2], [3, 4]].
    EXPECT_EQ(
        window(1, Rect::make(1, 2, 3, 4)).toJson(),
        json::parse(R"({"window": {"id": 1, "name": "Doc", "ownerName": "Editor", "bounds": [[1, 2], [3, 4]]}})"));
}

TEST(ScreenSource, ReadingIsStrict) {
    struct Row {
        const char* text;
        // Empty: reads; otherwise the coding path of the failure.
        const char* failsAt;
        // When set, the row must fail even though failsAt is empty, because an error at the root
        // has an empty coding path too.
        const char* description = nullptr;
    };
    // Unknown keys beside the case are ignored, but two known cases, or none at all, fail at the
    // root. 4294967296 is one past the 32-bit range, and a wrong array element is reported with
    // its index, as in window.bounds[1][1].
    const std::vector<Row> rows = {
        {R"({"display": {"id": 3}, "unrelated": true})", ""},
        {R"({"none": {}})", ""},
        {R"({"none": {"anything": 1}})", ""},
        {R"({"display": {"id": 3}, "none": {}})", "", "Invalid number of keys found, expected one."},
        {R"({})", "", "Invalid number of keys found, expected one."},
        {R"({"none": null})", "none"},
        {R"({"none": []})", "none"},
        {R"({"display": {"id": 1.5}})", "display.id"},
        {R"({"display": {"id": -1}})", "display.id"},
        {R"({"display": {"id": 4294967296}})", "display.id"},
        {R"({"display": {"id": "7"}})", "display.id"},
        {R"({"display": {}})", "display.id"},
        {R"({"window": {"id": 1, "name": "a", "ownerName": "b"}})", "window.bounds"},
        {R"({"window": {"id": 1, "name": "a", "ownerName": "b", "bounds": [0, 0, 10, 10]}})", "window.bounds"},
        {R"({"window": {"id": 1, "name": "a", "ownerName": "b", "bounds": [[0, 0], [10]]}})", "window.bounds[1]"},
        {R"({"window": {"id": 1, "name": "a", "ownerName": "b", "bounds": [[0, 0], [10, "x"]]}})",
         "window.bounds[1][1]"},
        {R"({"window": {"id": 1, "name": null, "ownerName": "b", "bounds": [[0, 0], [1, 1]]}})", "window.name"},
        {R"([{"none": {}}])", ""},
    };
    for (const auto& row : rows) {
        const auto value = json::parse(row.text);
        // The last row, an array around a valid object, has neither a path nor a description, so
        // only the is_object check marks it as a failure.
        const bool reads = std::string(row.failsAt).empty() && !row.description && value.is_object();
        if (reads) {
            EXPECT_NO_THROW(Source::fromJson(value, JsonCodingPath())) << row.text;
            continue;
        }
        const auto error = test::decodingError([&] { Source::fromJson(value, JsonCodingPath()); });
        // Stops the test before the empty optional is dereferenced below.
        ASSERT_TRUE(error) << row.text;
        EXPECT_EQ(error->codingPath(), row.failsAt) << row.text;
        if (row.description) {
            EXPECT_EQ(error->description(), row.description);
        }
    }
    // A number written with a fraction part is accepted when its value is whole: 7.0 reads as 7,
    // while 1.5 above fails.
    EXPECT_EQ(Source::fromJson(json::parse(R"({"display": {"id": 7.0}})"), JsonCodingPath()), Source::display(7));
}

}  // namespace
}  // namespace sorven
