/*
 * Splits a URL text into its parts and joins them again. parse first checks every character and
 * escape, then cuts off fragment, query, scheme and authority in that order and takes what is left
 * as the path. Path and query items are held decoded, while scheme, authority and fragment stay as
 * written. string therefore escapes the decoded parts again, including characters that would move
 * the borders between parts.
 */
#include "app/account/presenter/UrlComponents.h"

#include <cctype>

namespace sorven::account {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a digit isHex has accepted; anything else gives a meaningless number. 'F' gives 5 + 10 =
// 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Characters a URL reference may hold as they are (RFC 3986's reserved and
// unreserved sets, and "%" starting an escape).
bool allowed(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%': return true;
        default: return false;
    }
}

// Turns each escape into one byte: "%2F" is 2 * 16 + 15 = 47, a slash. Fails on a broken escape,
// which parse has already ruled out for the text it passes in.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters, so "%4" at the end is refused before it is read
        // past.
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

// Escapes everything but letters, digits and - . _ ~, so a name or value cannot break up the
// query. A space becomes "%20" and a plus "%2B"; the latter matters because parse reads a bare
// plus as a space.
std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up give valid indexes: 0xE9 splits into 14 and 9 and
        // becomes "%E9".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

// The first character must be a letter, so an empty scheme, as in ":x", is refused.
bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    // One bad character, such as a raw space, fails the whole text. Empty text passes and gives an
    // empty path.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!allowed(text[i])) return std::nullopt;
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }
    UrlComponents url;
    std::string_view rest = text;
    // The fragment is cut first because it may hold a question mark: "a#b?c" has the fragment
    // "b?c" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    // Tells a missing query from an empty one: "p" leaves queryItems unset, "p?" sets an empty
    // list.
    std::optional<std::string_view> query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        const auto slash = rest.find('/');
        // Only a colon before the first slash ends a scheme; in "a/b:c" it belongs to the path.
        if (slash == std::string_view::npos || colon < slash) {
            const auto scheme = rest.substr(0, colon);
            if (!validScheme(scheme)) return std::nullopt;
            url.scheme = std::string(scheme);
            rest = rest.substr(colon + 1);
        }
    }
    // The authority runs to the next slash, which stays with the path: "//h/x" gives "h" and "/x",
    // and "//h" an empty path.
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        const auto slash = rest.find('/');
        url.authority = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    url.path = std::move(*path);
    if (query) {
        std::vector<QueryItem> items;
        std::size_t start = 0;
        // The last item sets end to the size and start one past it, which ends the loop. For
        // "a=1&b", of size 5, start takes the values 0, 4 and 6.
        while (start <= query->size()) {
            auto end = query->find('&', start);
            if (end == std::string_view::npos) end = query->size();
            const auto item = query->substr(start, end - start);
            // Skips the gaps that doubled or trailing ampersands leave, so "a&&b" gives two items.
            if (!item.empty()) {
                QueryItem parsed;
                // Only the first equals sign divides: "a=b=c" has the value "b=c". "a=" has an
                // empty value, and "a" has none.
                const auto equals = item.find('=');
                // Form encoding writes a space as "+".
                auto decode = [](std::string_view part) {
                    // Pluses are replaced before the escapes are decoded, so that an escaped plus
                    // survives: "a+b%2Bc" becomes "a b+c".
                    std::string plus(part);
                    for (char& c : plus)
                        if (c == '+') c = ' ';
                    return percentDecoded(plus);
                };
                auto name = decode(item.substr(0, equals));
                if (!name) return std::nullopt;
                parsed.name = std::move(*name);
                if (equals != std::string_view::npos) {
                    auto value = decode(item.substr(equals + 1));
                    if (!value) return std::nullopt;
                    parsed.value = std::move(*value);
                }
                items.push_back(std::move(parsed));
            }
            start = end + 1;
        }
        url.queryItems = std::move(items);
    }
    return url;
}

// The first of several items with the same name wins. The pointer leads into queryItems, so it is
// valid only while this object lives and the list is unchanged.
const QueryItem* UrlComponents::firstItem(std::string_view name) const {
    if (!queryItems) return nullptr;
    for (const auto& item : *queryItems)
        if (item.name == name) return &item;
    return nullptr;
}

std::string UrlComponents::string() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (authority) out += "//" + *authority;
    bool slashSeen = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // Written as they are, a colon before the first slash of a path
        // without a scheme would read back as a scheme, and a path starting
        // "//" without an authority as an authority.
        const bool readsAsScheme = c == ':' && !scheme && !slashSeen;
        // Escaping the second slash is enough: the path "//x" is written "/%2Fx". In the same way
        // "a:b" without a scheme is written "a%3Ab".
        const bool readsAsAuthority = c == '/' && i == 1 && path[0] == '/' && !authority;
        if (c == '/') slashSeen = true;
        // The path is held decoded, so a percent sign in it is a plain character and must become
        // "%25"; a bare "?" or "#" would start the query or the fragment.
        if (allowed(c) && c != '%' && c != '?' && c != '#' && !readsAsScheme && !readsAsAuthority)
            out += c;
        else
            out += percentEncoded(std::string_view(&c, 1));
    }
    // An empty list still writes the "?", which mirrors how parse reads it.
    if (queryItems) {
        out += '?';
        bool first = true;
        for (const auto& item : *queryItems) {
            if (!first) out += '&';
            first = false;
            out += percentEncoded(item.name);
            // An item without a value is written without "=", so "a" and "a=" stay distinct.
            if (item.value) out += "=" + percentEncoded(*item.value);
        }
    }
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace sorven::account
