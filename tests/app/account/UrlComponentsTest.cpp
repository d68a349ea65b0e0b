// The account screens' URL reader writing back what it read: the address
// they open is built from a parsed one, so what is written must read back as
// the same parts.
#include "app/account/presenter/UrlComponents.h"

#include <gtest/gtest.h>

namespace sorven::account {
namespace {

TEST(UrlComponentsTest, AWrittenReferenceReadsBackAsTheSameParts) {
    struct Case {
        const char* text;
        const char* written;
    };
    for (const Case& c : {
             // A colon before the first slash, without a scheme, is escaped.
             Case{",,%3a&x", ",,%3A&x"},
             Case{"a/b:c", "a/b:c"},
             Case{"s:a:b", "s:a:b"},
             // Two leading slashes, without an authority, keep the second escaped.
             Case{"/%2Fhost/x", "/%2Fhost/x"},
             Case{"s:/%2Fx?a=1", "s:/%2Fx?a=1"},
             Case{"https://h//x?a=b+c", "https://h//x?a=b%20c"},
         }) {
        const auto url = UrlComponents::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->string(), c.written) << c.text;
        const auto reread = UrlComponents::parse(url->string());
        ASSERT_TRUE(reread) << c.text;
        EXPECT_EQ(reread->scheme, url->scheme) << c.text;
        EXPECT_EQ(reread->authority, url->authority) << c.text;
        EXPECT_EQ(reread->path, url->path) << c.text;
    }
}

}  // namespace
}  // namespace sorven::account
