// Dropping repeats from a list by one of its fields, keeping the first
// element of each value in the list's order (devices listed twice, say).
#pragma once

#include <functional>
#include <ranges>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace sorven {

template <std::ranges::input_range Range, class Key>
auto unique(const Range& elements, Key key) {
    using Element = std::ranges::range_value_t<Range>;
    using Value = std::decay_t<std::invoke_result_t<Key&, const Element&>>;
    std::unordered_set<Value> seen;
    std::vector<Element> kept;
    for (const auto& element : elements)
        if (seen.insert(std::invoke(key, element)).second) kept.push_back(element);
    return kept;
}

}  // namespace sorven
