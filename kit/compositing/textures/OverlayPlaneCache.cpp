/*
 * Keeps overlay pictures converted to output planes, keyed by the layer's value together with its
 * placement. The `planes` overloads take a copy of what they draw and pass it to `lookup`, which
 * on a miss draws, converts, stores and then calls `evict`. Recency is a counter, not a clock:
 * `uses_` rises with each hit and each insertion, so no two entries share a `lastUse`. Eviction
 * relies on that to recognise the newest entry.
 */
#include "kit/compositing/textures/OverlayPlaneCache.h"

#include <algorithm>
#include <functional>

#include "kit/compositing/textures/OverlayPictures.h"

namespace sorven {
namespace {

// Order matters in this mix, so a placement with width and height exchanged normally gets another
// hash. From a seed of 0 the result is simply the value plus the constant.
std::size_t combined(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

template <class T>
std::size_t keyHash(const T& value) {
    if constexpr (std::is_same_v<T, std::filesystem::path>)
        return std::filesystem::hash_value(value);
    else
        return value.hash();
}

// Must use nothing beyond what the placement's equality compares; otherwise equal placements could
// land in different buckets and never hit.
std::size_t placementHash(const OverlayPlaneCache::Placement& placement) {
    std::size_t hash = 0;
    for (const double value :
         {placement.bounds.minX(), placement.bounds.minY(), placement.bounds.width(), placement.bounds.height()})
        hash = combined(hash, std::hash<double>{}(value));
    hash = combined(hash, std::hash<std::int64_t>{}(placement.outputSize.width));
    hash = combined(hash, std::hash<std::int64_t>{}(placement.outputSize.height));
    return combined(hash, static_cast<std::size_t>(placement.range));
}

}  // namespace

OverlayPlaneCache& OverlayPlaneCache::shared() {
    static auto* cache = new OverlayPlaneCache();
    return *cache;
}

// The same layer at another size, position or range is a separate entry with its own planes. A
// failed drawing or conversion returns before anything is stored, so it is repeated at the next
// request.
template <class T, class Draw>
OverlayPlaneCache::PlanesPtr OverlayPlaneCache::lookup(const T& value, const Placement& placement, const Draw& draw) {
    const std::size_t hash = combined(keyHash(value), placementHash(placement));
    if (auto bucket = buckets_.find(hash); bucket != buckets_.end()) {
        for (auto& entry : bucket->second) {
            // Gives null when the stored key is of another kind, so colliding kinds are passed
            // over without comparing values or copying `value` into a key.
            const T* stored = std::get_if<T>(&entry.key);
            if (!stored || !(*stored == value) || !(entry.placement == placement)) continue;
            entry.lastUse = ++uses_;
            return entry.planes;
        }
    }
    const auto picture = draw();
    if (!picture) return nullptr;
    auto made = OverlayPlanes::make(*picture, placement.bounds, placement.outputSize, placement.range);
    if (!made) return nullptr;
    auto planes = std::make_shared<const OverlayPlanes>(std::move(*made));
    buckets_[hash].push_back(Entry{GLTextureCache::Key(value), placement, planes, ++uses_});
    residentBytes_ += planes->bytes();
    ++count_;
    // The local pointer keeps the result alive whatever is evicted.
    evict();
    return planes;
}

OverlayPlaneCache::PlanesPtr OverlayPlaneCache::planes(const std::filesystem::path& file, const Placement& placement) {
    return lookup(file, placement, [&] { return overlayPicture(file); });
}

OverlayPlaneCache::PlanesPtr OverlayPlaneCache::planes(const OverlayText& layer, const Placement& placement) {
    // Drawn from this value, not from the layer an editor may be changing.
    const auto content = layer.content();
    return lookup(content, placement, [&] { return overlayPicture(content); });
}

OverlayPlaneCache::PlanesPtr OverlayPlaneCache::planes(const OverlayImage& layer, const Placement& placement) {
    const auto picture = layer.image();
    const auto content = layer.content();
    return lookup(content, placement, [&] { return overlayPicture(picture.get(), content); });
}

void OverlayPlaneCache::evict() {
    // A single entry stays even when it exceeds the budget. With the default 96 MiB, three entries
    // of 40 MiB make 120, so the oldest goes and the loop ends at 80.
    while (count_ > 1 && (residentBytes_ > options_.budgetBytes || count_ > options_.maxEntries)) {
        // The least recently asked for; the newest entry (just made) stays.
        auto oldestBucket = buckets_.end();
        std::size_t oldestIndex = 0;
        std::uint64_t oldestUse = uses_;
        for (auto bucket = buckets_.begin(); bucket != buckets_.end(); ++bucket) {
            for (std::size_t i = 0; i < bucket->second.size(); ++i) {
                // The entry just made has `lastUse` equal to `uses_`, the starting bound, so it is
                // never chosen.
                if (bucket->second[i].lastUse >= oldestUse) continue;
                oldestUse = bucket->second[i].lastUse;
                oldestBucket = bucket;
                oldestIndex = i;
            }
        }
        if (oldestBucket == buckets_.end()) return;
        auto& entries = oldestBucket->second;
        // The size must be read before the erase, which may release the planes.
        residentBytes_ -= entries[oldestIndex].planes->bytes();
        --count_;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(oldestIndex));
        if (entries.empty()) buckets_.erase(oldestBucket);
    }
}

}  // namespace sorven
