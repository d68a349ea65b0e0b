// The settings file as the store reads it at launch: any text, however it
// was damaged or crafted. It is either refused (and would be set aside) or
// read into values that stay within the nesting the store allows and that
// write out and read back unchanged, so nothing read can overflow the stack
// later.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "kit/platform/DefaultsStore.h"

using namespace sorven;

namespace {

// Containers nested in `value`, counted without recursion.
int depthOf(const nlohmann::json& value) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto values = DefaultsStore::decode(text);
    if (!values) return 0;
    for (const auto& [key, value] : *values) {
        // The file's own layout takes two levels above each value.
        FUZZ_CHECK(depthOf(value.json) + 2 <= DefaultsStore::maximumDepth);
        if (value.kind == DefaultsStore::Kind::date) (void)value.asDate();
    }
    // What was read is written as the store writes it, and reads back the same.
    auto again = DefaultsStore::decode(DefaultsStore::encode(*values));
    FUZZ_CHECK(again && *again == *values);
    return 0;
}
