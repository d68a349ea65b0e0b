// The guard that measures an untrusted property list before libplist, which
// trusts what it reads, parses it. The guard's promise is checked, not just
// its survival: whatever it lets through must parse into a tree within the
// limits it was given (containers nested no deeper, no more nodes, no more
// payload bytes than allowed), however the body was crafted. The limits are
// small so that bodies near them are easy to reach.
#include <plist/plist.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "kit/messages/PropertyListGuard.h"

using namespace sorven;

namespace {

constexpr PropertyListGuard::Limits limits{6, 400, 4096};

struct Measure {
    std::size_t depth = 0;  // containers nested
    std::size_t nodes = 0;
    std::size_t payload = 0;
};

Measure measure(plist_t root) {
    Measure out;
    std::vector<std::pair<plist_t, std::size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        ++out.nodes;
        std::uint64_t length = 0;
        switch (plist_get_node_type(node)) {
            case PLIST_ARRAY: {
                out.depth = std::max(out.depth, depth + 1);
                for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                    pending.emplace_back(plist_array_get_item(node, i), depth + 1);
                break;
            }
            case PLIST_DICT: {
                out.depth = std::max(out.depth, depth + 1);
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(node, &it);
                for (;;) {
                    char* key = nullptr;
                    plist_t value = nullptr;
                    plist_dict_next_item(node, it, &key, &value);
                    if (!key) break;
                    // The key is a node of its own in both formats.
                    ++out.nodes;
                    out.payload += std::strlen(key);
                    std::free(key);
                    pending.emplace_back(value, depth + 1);
                }
                std::free(it);
                break;
            }
            case PLIST_STRING:
            case PLIST_KEY:
                plist_get_string_ptr(node, &length);
                out.payload += length;
                break;
            case PLIST_DATA:
                plist_get_data_ptr(node, &length);
                out.payload += length;
                break;
            default: break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> body(data, data + size);
    const std::span<const std::uint8_t> bytes(body);
    const auto format = PropertyListGuard::formatOf(bytes);
    if (format == PropertyListGuard::Format::unknown) return 0;
    const auto refusal = format == PropertyListGuard::Format::binary ? PropertyListGuard::checkBinary(bytes, limits)
                                                                     : PropertyListGuard::checkXml(bytes, limits);
    if (refusal) {
        FUZZ_CHECK(!refusal->empty());
        return 0;
    }
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(body.data()), static_cast<std::uint32_t>(body.size()), &root);
    if (!root) return 0;
    const Measure tree = measure(root);
    plist_free(root);
    FUZZ_CHECK(tree.depth <= limits.maxDepth);
    FUZZ_CHECK(tree.nodes <= limits.maxObjects);
    if (format == PropertyListGuard::Format::binary)
        FUZZ_CHECK(tree.payload <= limits.maxPayloadBytes);
    else
        FUZZ_CHECK(tree.payload <= body.size());
    return 0;
}
