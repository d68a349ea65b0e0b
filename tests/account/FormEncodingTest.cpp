/*
 * Pins the exact text that form parameters and path segments are encoded to, and the verdicts of
 * the URL checks. Most cases sit in tables of input and expected output, run through one loop, so
 * a new rule is usually one more row. Nothing is sent and no state is shared between the tests.
 */
#include "kit/platform/http/FormEncoding.h"

#include <gtest/gtest.h>

#include "kit/platform/http/UrlPolicy.h"

using namespace sorven;

// Keys come out sorted, so {b: 2, a: "x y"} gives a=x%20y&b=2. An array repeats its key with an
// escaped [] and keeps its own order. A plus is escaped, since form decoders read a bare one as a
// space.
TEST(FormEncoding, ParametersBecomeASortedQueryWithArraysAndBooleans) {
    const std::vector<std::pair<FormParameters, std::string>> cases{
        {{}, ""},
        {{{"next", "3"}}, "next=3"},
        {{{"b", 2}, {"a", "x y"}}, "a=x%20y&b=2"},
        {{{"on", true}, {"off", false}}, "off=0&on=1"},
        {{{"ids", FormValue::Array{"1", 2, true}}}, "ids%5B%5D=1&ids%5B%5D=2&ids%5B%5D=1"},
        {{{"q", "a&b=c+d%/?#"}}, "q=a%26b%3Dc%2Bd%25/?%23"},
        {{{"r", 0.5}}, "r=0.5"},
        {{{"ключ", "значение"}}, "%D0%BA%D0%BB%D1%8E%D1%87=%D0%B7%D0%BD%D0%B0%D1%87%D0%B5%D0%BD%D0%B8%D0%B5"},
    };
    for (const auto& [parameters, query] : cases) EXPECT_EQ(FormEncoding::query(parameters), query);
    EXPECT_EQ(FormEncoding::appendingQuery("https://h/p", {{"a", 1}}), "https://h/p?a=1");
    // The new pair goes before the fragment, and joins with & because a query is already there.
    EXPECT_EQ(FormEncoding::appendingQuery("https://h/p?x=1#f", {{"a", 1}}), "https://h/p?x=1&a=1#f");
    EXPECT_EQ(FormEncoding::appendingQuery("https://h/p", {}), "https://h/p");
}

// Stricter than a query value, where / and ? stay as they are: here both are escaped, or "a/b"
// would become two levels.
TEST(FormEncoding, APathSegmentCanNeverLeaveItsLevel) {
    EXPECT_EQ(FormEncoding::percentEncodedSegment("pack-1_a.b~"), "pack-1_a.b~");
    EXPECT_EQ(FormEncoding::percentEncodedSegment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
}

TEST(UrlPolicy, OnlyHttpsOrLoopbackHttpPasses) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://api.example.org/v1/user", true},
        {"https://127.0.0.1:8443/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost/x", false},  // a name can resolve anywhere
        {"http://example.org/x", false},
        {"http://128.0.0.1/x", false},
        {"http://[::2]/x", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"relative/path", false},
    };
    // check returns a value only for a refusal, so an empty result means the URL passes.
    for (const auto& [url, allowed] : cases) EXPECT_EQ(!UrlPolicy::check(url).has_value(), allowed) << url;
}

TEST(UrlPolicy, OriginsCompareSchemeHostAndPort) {
    // Host case is ignored and https without a port counts as 443, so these two match.
    EXPECT_TRUE(UrlPolicy::sameOrigin("https://API.example.org/v1", "https://api.example.org:443/other"));
    EXPECT_FALSE(UrlPolicy::sameOrigin("https://api.example.org/v1", "http://api.example.org/v1"));
    EXPECT_FALSE(UrlPolicy::sameOrigin("https://api.example.org/v1", "https://cdn.example.org/v1"));
    EXPECT_FALSE(UrlPolicy::sameOrigin("http://127.0.0.1:80/", "http://127.0.0.1:81/"));
    // Text that does not parse has no origin, so it does not even match itself.
    EXPECT_FALSE(UrlPolicy::sameOrigin("not a url", "not a url"));
}
