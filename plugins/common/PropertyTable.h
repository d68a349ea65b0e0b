// A plug-in object's map from selector to `Property`, and the five
// operations through which the object answers its host: has, is-settable,
// size, get and set. Only the selector picks the entry; the scope, element
// and qualifier are handed to the getter.
//
// Every operation checks the host's pointers and sizes before touching its
// buffers: a null out-pointer or a buffer too small for the value is refused
// and nothing is written or read. Results are 0 or a negative errno:
// -EINVAL for a null pointer, -EMSGSIZE for a buffer that is too small.
//
// A table is built once and then only read, from any host thread, without a
// lock (`LazyPropertyTable` builds it on first use).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "plugins/common/Property.h"

namespace sorven::plugin {

using Selector = std::uint32_t;

class PropertyTable {
public:
    PropertyTable() = default;

    // Enters a property; a selector occurs once per table, so a second entry
    // for it replaces the first.
    void add(Selector selector, Property property);

    const Property* find(Selector selector) const;
    std::size_t count() const { return entries_.size(); }
    // The selectors in the order they were entered.
    std::vector<Selector> selectors() const;

    bool hasProperty(const SorvenPropertyAddress& address) const;
    int isPropertySettable(const SorvenPropertyAddress& address, bool* outIsSettable) const;
    int getPropertyDataSize(const SorvenPropertyAddress& address, std::uint32_t qualifierSize, const void* qualifier,
                            std::uint32_t* outDataSize) const;
    int getPropertyData(const SorvenPropertyAddress& address, std::uint32_t qualifierSize, const void* qualifier,
                        std::uint32_t dataSize, std::uint32_t* outDataSize, void* outData) const;
    int setPropertyData(const SorvenPropertyAddress& address, std::uint32_t qualifierSize, const void* qualifier,
                        std::uint32_t dataSize, const void* data) const;

private:
    std::vector<std::pair<Selector, Property>> entries_;
};

// A table built by the first caller that needs it and kept for the owner's life.
class LazyPropertyTable {
public:
    const PropertyTable& get(const std::function<PropertyTable()>& build) const {
        std::call_once(once_, [&] { table_ = build(); });
        return table_;
    }

private:
    mutable std::once_flag once_;
    mutable PropertyTable table_;
};

}  // namespace sorven::plugin
