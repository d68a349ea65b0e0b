/*
 * Answers a host's property requests by scanning a list of selector and property pairs and running
 * the getter or setter found there. Size and data requests both evaluate the getter, so a reported
 * size is only a snapshot and the value may have changed by the time the host fetches it. An
 * unknown selector is not an error: it reads as size 0 and a set on it does nothing, which leaves
 * hasProperty to tell it from an empty value.
 */
#include "plugins/common/PropertyTable.h"

#include <cerrno>

namespace sorven::plugin {

namespace {

PropertyQuery queryFor(const SorvenPropertyAddress& address, std::uint32_t qualifierSize, const void* qualifier) {
    PropertyQuery query;
    query.scope = address.scope;
    query.element = address.element;
    if (qualifier && qualifierSize)
        query.qualifier = std::span<const std::byte>(static_cast<const std::byte*>(qualifier), qualifierSize);
    return query;
}

}  // namespace

// Replacing keeps the entry's original place, so the order selectors() reports does not change.
void PropertyTable::add(Selector selector, Property property) {
    for (auto& [existing, entry] : entries_)
        if (existing == selector) {
            entry = std::move(property);
            return;
        }
    entries_.emplace_back(selector, std::move(property));
}

// The pointer leads into entries_, so a later add may invalidate it.
const Property* PropertyTable::find(Selector selector) const {
    // Tables hold a few dozen entries: a scan beats hashing here.
    for (const auto& [existing, entry] : entries_)
        if (existing == selector) return &entry;
    return nullptr;
}

std::vector<Selector> PropertyTable::selectors() const {
    std::vector<Selector> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
}

bool PropertyTable::hasProperty(const SorvenPropertyAddress& address) const {
    return find(address.selector) != nullptr;
}

int PropertyTable::isPropertySettable(const SorvenPropertyAddress& address, bool* outIsSettable) const {
    if (!outIsSettable) return -EINVAL;
    const auto* property = find(address.selector);
    *outIsSettable = property && property->isSettable();
    return 0;
}

// The query carries no data buffer here, so a getter that converts an input computes with zero.
int PropertyTable::getPropertyDataSize(const SorvenPropertyAddress& address, std::uint32_t qualifierSize,
                                       const void* qualifier, std::uint32_t* outDataSize) const {
    if (!outDataSize) return -EINVAL;
    const auto* property = find(address.selector);
    *outDataSize = property ? property->value(queryFor(address, qualifierSize, qualifier)).size() : 0;
    return 0;
}

int PropertyTable::getPropertyData(const SorvenPropertyAddress& address, std::uint32_t qualifierSize,
                                   const void* qualifier, std::uint32_t dataSize, std::uint32_t* outDataSize,
                                   void* outData) const {
    if (!outDataSize) return -EINVAL;
    const auto* property = find(address.selector);
    if (!property) {
        *outDataSize = 0;
        return 0;
    }
    auto query = queryFor(address, qualifierSize, qualifier);
    const std::uint32_t size = property->value(query).size();
    if (size > dataSize) return -EMSGSIZE;
    if (size > 0 && !outData) return -EINVAL;
    // Input and output share this buffer, so the result is held in its own storage until the
    // getter has finished reading.
    if (outData) query.data = std::span<std::byte>(static_cast<std::byte*>(outData), dataSize);
    // The second evaluation may read an input from the buffer and may see a
    // newer state than the first; it is written only if it still fits.
    const auto value = property->value(query);
    if (value.size() > dataSize) return -EMSGSIZE;
    if (value.size() > 0) value.write(outData);
    *outDataSize = value.size();
    return 0;
}

int PropertyTable::setPropertyData(const SorvenPropertyAddress& address, std::uint32_t, const void*,
                                   std::uint32_t dataSize, const void* data) const {
    const auto* property = find(address.selector);
    // Setting an unknown or read-only property succeeds without effect, even when data is null.
    if (!property || !property->isSettable()) return 0;
    if (!data) return -EINVAL;
    // The setter copies its full input without a check of its own; for a uint32_t, 3 bytes are
    // refused and 8 pass, the last 4 ignored.
    if (dataSize < property->setterInputSize()) return -EMSGSIZE;
    property->set(std::span<const std::byte>(static_cast<const std::byte*>(data), dataSize));
    return 0;
}

}  // namespace sorven::plugin
