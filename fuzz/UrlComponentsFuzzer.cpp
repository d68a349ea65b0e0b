// URL references as the sign-in page's messages and the account settings
// hand them to the account screens: the text either does not parse or parses
// into parts that write out as a reference which parses again to the same
// parts, and writes out to the same text again (what the screens build from
// a parsed address is what they then open).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "app/account/presenter/UrlComponents.h"

using sorven::account::QueryItem;
using sorven::account::UrlComponents;

namespace {

bool same(const UrlComponents& a, const UrlComponents& b) {
    if (a.scheme != b.scheme || a.authority != b.authority || a.path != b.path || a.fragment != b.fragment)
        return false;
    if (a.queryItems.has_value() != b.queryItems.has_value()) return false;
    if (!a.queryItems) return true;
    if (a.queryItems->size() != b.queryItems->size()) return false;
    for (std::size_t i = 0; i < a.queryItems->size(); ++i) {
        const QueryItem& x = (*a.queryItems)[i];
        const QueryItem& y = (*b.queryItems)[i];
        if (x.name != y.name || x.value != y.value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = UrlComponents::parse(text);
    if (!url) return 0;
    if (url->queryItems)
        for (const auto& item : *url->queryItems) FUZZ_CHECK(url->firstItem(item.name) != nullptr);

    const std::string written = url->string();
    const auto reread = UrlComponents::parse(written);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(same(*url, *reread));
    FUZZ_CHECK(reread->string() == written);
    return 0;
}
