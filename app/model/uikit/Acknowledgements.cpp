/*
 * Builds the list of acknowledged components and their licence texts from property lists. An index
 * file names each component's title and file; the file's second path part picks a property list in
 * the component folder, whose footer text becomes the licence. Each file passes a size check and a
 * format guard before libplist parses it. An index of the wrong shape gives an empty result, while
 * a faulty entry or licence file affects that entry alone.
 */
#include "app/model/uikit/Acknowledgements.h"

#include <algorithm>
#include <cctype>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/messages/PropertyListGuard.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

// Freeing the root frees the whole tree, so nodes taken from it are borrowed and must not outlive
// the PlistPtr.
struct PlistFree {
    void operator()(void* node) const {
        if (node) plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The parsed file; nothing when it is missing, too large or not a property
// list the guard lets through.
PlistPtr readPropertyList(const fs::path& file) {
    // The size is checked before the buffer is allocated, so an oversized file costs no memory; an
    // empty file is refused here too.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0 || size > Acknowledgements::maxFileBytes) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank since its size was taken gives a short read and is refused rather than
    // parsed in part.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return nullptr;

    const std::span<const std::uint8_t> body(bytes);
    static constexpr PropertyListGuard::Limits limits{8, std::size_t{1} << 16, Acknowledgements::maxFileBytes};
    const auto format = PropertyListGuard::formatOf(body);
    if (format == PropertyListGuard::Format::unknown) return nullptr;
    const auto refusal = format == PropertyListGuard::Format::binary ? PropertyListGuard::checkBinary(body, limits)
                                                                     : PropertyListGuard::checkXml(body, limits);
    // The guard has to run before libplist sees the bytes; after the parse its limits would come
    // too late.
    if (refusal) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    // `root` stays null when the parse fails, so callers get an empty pointer just as for a
    // refused file.
    return PlistPtr(root);
}

std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    // Copied because the text belongs to the node, and by length so that a zero byte inside does
    // not cut it short.
    return std::string(text, length);
}

// Calls `visit(key, value)` for each member of a dictionary.
template <class Visit>
void forEachMember(plist_t dictionary, Visit visit) {
    // libplist allocates both the iterator and each key, and the caller frees them. The key is
    // copied and freed before `visit` runs, so stopping early leaks nothing.
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dictionary, &iter);
    if (!iter) return;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iter, &key, &value);
        if (!key) break;
        const std::string name(key);
        std::free(key);
        // A visitor returns false to end the walk.
        if (!visit(name, value)) break;
    }
    std::free(iter);
}

bool isDictionaryOfText(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) return false;
    // An empty dictionary passes; the first value that is not text ends the walk with false.
    bool allText = true;
    forEachMember(node, [&](const std::string&, plist_t value) {
        allText = plist_get_node_type(value) == PLIST_STRING;
        return allText;
    });
    return allText;
}

// The entries of the index, in list order; nothing when the index does not
// have the expected shape (a dictionary of lists whose "PreferenceSpecifiers"
// is a list of dictionaries of text).
std::optional<std::vector<plist_t>> indexEntries(plist_t root) {
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    bool allLists = true;
    forEachMember(root, [&](const std::string&, plist_t value) {
        allLists = plist_get_node_type(value) == PLIST_ARRAY;
        return allLists;
    });
    plist_t specifiers = plist_dict_get_item(root, "PreferenceSpecifiers");
    // Once `allLists` holds, the specifiers are known to be an array too, which the loop below
    // relies on.
    if (!allLists || !specifiers) return std::nullopt;
    std::vector<plist_t> entries;
    for (std::uint32_t i = 0, n = plist_array_get_size(specifiers); i < n; ++i) {
        plist_t entry = plist_array_get_item(specifiers, i);
        // One malformed entry rejects the whole index, unlike an entry that merely lacks a title
        // or file, which `load` skips.
        if (!isDictionaryOfText(entry)) return std::nullopt;
        entries.push_back(entry);
    }
    return entries;
}

// The second part of "File" split at "/".
std::optional<std::string> componentName(const std::string& file) {
    const auto slash = file.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto end = file.find('/', slash + 1);
    // For "Components/zlib/extra" the slashes are at 10 and 15, so 4 characters from 11 give
    // "zlib". "Components/" gives an empty name, which `licenceText` turns into an empty text.
    return file.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
}

// The first "FooterText" in the first element of one of the file's lists;
// the "PreferenceSpecifiers" list is looked at first.
std::string licenceText(const fs::path& folder, const std::string& name) {
    // Split at "/", the name cannot leave the folder.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    const PlistPtr root = readPropertyList(folder / (name + ".plist"));
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};

    // Looks at the first element alone; a footer in a later element is not found.
    auto footerOf = [](plist_t list) -> std::optional<std::string> {
        if (plist_get_node_type(list) != PLIST_ARRAY || plist_array_get_size(list) == 0) return std::nullopt;
        plist_t first = plist_array_get_item(list, 0);
        if (!first || plist_get_node_type(first) != PLIST_DICT) return std::nullopt;
        return stringValue(plist_dict_get_item(first, "FooterText"));
    };
    // A preferred list without a footer falls through to the walk over all members.
    if (plist_t preferred = plist_dict_get_item(root.get(), "PreferenceSpecifiers"))
        if (auto text = footerOf(preferred)) return *text;
    std::string found;
    forEachMember(root.get(), [&](const std::string&, plist_t value) {
        auto text = footerOf(value);
        if (text) found = std::move(*text);
        // Moving the string out leaves the optional engaged, so this still stops at the first text
        // found.
        return !text;
    });
    return found;
}

}  // namespace

Acknowledgements Acknowledgements::load(const fs::path& index, const fs::path& componentFolder) {
    Acknowledgements result;
    std::error_code ec;
    // A missing index is an ordinary case and returns empty without a warning; one that exists but
    // cannot be used is logged below.
    if (!fs::exists(index, ec)) return result;
    // Must stay alive through the loop, since the entries point into its tree.
    const PlistPtr root = readPropertyList(index);
    const auto entries = indexEntries(root.get());
    if (!entries) {
        Log::warning("Acknowledgements index " + index.string() + " is unreadable; no acknowledgements shown");
        return result;
    }
    for (plist_t entry : *entries) {
        const auto title = stringValue(plist_dict_get_item(entry, "Title"));
        const auto file = stringValue(plist_dict_get_item(entry, "File"));
        if (!title || !file) continue;
        const auto name = componentName(*file);
        if (!name) {
            // A build fault, but not one to stop the application for.
            Log::warning("Acknowledgement \"" + *title + "\" has no folder in its file \"" + *file + "\"; skipped");
            continue;
        }
        // A repeated title keeps the text of its last entry. A component whose licence cannot be
        // read is still listed, with an empty text.
        result.licences_.insert_or_assign(*title, licenceText(componentFolder, *name));
    }
    // Titles are taken from the map rather than the entries, so a repeated one is listed once.
    result.titles_.reserve(result.licences_.size());
    for (const auto& [title, text] : result.licences_) result.titles_.push_back(title);
    // As a reader looks a name up: "libplist" among the L's, not after "Zlib".
    std::stable_sort(result.titles_.begin(), result.titles_.end(), [](const std::string& a, const std::string& b) {
        // Compares byte by byte with case folded; titles differing only in case keep their order
        // from the map. The cast is needed because `tolower` is undefined for negative values,
        // which non-ASCII bytes give where char is signed.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return result;
}

Acknowledgements Acknowledgements::loadShipped() {
    const auto folder = CoreResources::directory();
    // Without a resource folder the result is simply empty.
    if (!folder) return {};
    return load(*folder / indexFileName, *folder / componentFolderName);
}

std::string Acknowledgements::licence(std::string_view title) const {
    // An unknown title and a title without a readable licence both give an empty string.
    auto it = licences_.find(title);
    return it == licences_.end() ? std::string() : it->second;
}

}  // namespace sorven
