// An owning handle of a libplist node, so every path frees what it built or
// parsed, plus the few conversions the daemon protocol needs. Internal to
// the daemon client: nothing outside this folder sees libplist.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

struct PlistNodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

class PlistNode {
public:
    PlistNode() = default;
    explicit PlistNode(plist_t node) : node_(node) {}

    static PlistNode dictionary() { return PlistNode(plist_new_dict()); }
    static PlistNode string(const std::string& value) { return PlistNode(plist_new_string(value.c_str())); }
    static PlistNode integer(std::uint64_t value) { return PlistNode(plist_new_uint(value)); }

    // Parses an XML or a binary property list of daemon-message size; empty
    // when it does not parse or is out of bounds.
    static PlistNode parse(std::span<const std::uint8_t> bytes);

    plist_t get() const { return static_cast<plist_t>(node_.get()); }
    plist_t release() { return static_cast<plist_t>(node_.release()); }
    explicit operator bool() const { return node_ != nullptr; }

    // Hands `value` over to this dictionary under `key`.
    void set(const std::string& key, PlistNode value) { plist_dict_set_item(get(), key.c_str(), value.release()); }

    std::vector<std::uint8_t> xml() const;
    std::vector<std::uint8_t> binary() const;

    // Readers of a dictionary's members: nothing when the key is missing or
    // holds another type.
    static std::optional<std::string> stringMember(plist_t dictionary, const char* key);
    static std::optional<std::int64_t> integerMember(plist_t dictionary, const char* key);
    static plist_t dictionaryMember(plist_t dictionary, const char* key);

private:
    std::unique_ptr<void, PlistNodeFree> node_;
};

}  // namespace sorven
