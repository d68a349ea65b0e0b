// A URL reference taken apart the way the sign-in page's messages and the
// account links need it: scheme, authority, path, and the query as items in
// order. A reference without a scheme is relative (a plain word is a path).
// Text that is not a URL reference at all (spaces, control characters,
// characters URLs never carry unescaped, a broken percent escape) does not
// parse. Query names and values are percent-decoded; an item written
// without "=" has no value, one written with "=" and nothing after it has
// the empty value.
//
// Plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorven::account {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

struct UrlComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::vector<QueryItem>> queryItems;
    std::optional<std::string> fragment;

    static std::optional<UrlComponents> parse(std::string_view text);
    // The first item of that name.
    const QueryItem* firstItem(std::string_view name) const;
    // The reference again, with the query items percent-encoded.
    std::string string() const;
};

}  // namespace sorven::account
