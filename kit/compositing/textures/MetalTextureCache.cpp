/*
 * Hands out one GPU texture per distinct overlay key, drawing and uploading only when no stored
 * entry has an equal key. Each public request builds a key and goes through `lookup`, where a hit
 * merely flags its entry and a miss draws, stores and then runs `sweep`. Ageing and the limits are
 * handled in `sweep` alone, so a run of hits never frees anything. `residentBytes_` and `count_`
 * are running totals that must change together with every insertion and removal in `buckets_`.
 */
#include "kit/compositing/textures/MetalTextureCache.h"

#include <algorithm>

#include "kit/core/Log.h"
#include "kit/media/gpu/Metal.h"
#include "kit/scenes/render/ImageFile.h"
#include "kit/scenes/render/OverlayRendering.h"

namespace sorven {
namespace {

std::size_t defaultHash(const MetalTextureCache::Key& key) {
    // The kind takes part, so a file and a layer never meet by accident.
    const std::size_t kind = key.index() * 0x9E3779B97F4A7C15ull;
    // The first alternative has index 0, so its own hash passes through unchanged; the others are
    // mixed with a multiple of the constant. A remaining collision costs one more comparison in
    // `lookup`, which tests whole keys.
    return kind ^ std::visit(
                      [](const auto& value) -> std::size_t {
                          using T = std::decay_t<decltype(value)>;
                          if constexpr (std::is_same_v<T, std::filesystem::path>)
                              return std::filesystem::hash_value(value);
                          else
                              return value.hash();
                      },
                      key);
}

// Estimated from the dimensions at four bytes a pixel: 1920 by 1080 counts as 8294400. The factors
// are widened first, so the product is formed in `size_t`.
std::size_t bytesOf(const gpu::Texture& texture) {
    return static_cast<std::size_t>(texture.width()) * static_cast<std::size_t>(texture.height()) * 4;
}

}  // namespace

MetalTextureCache::MetalTextureCache(const gpu::TextureLoader* loader, Options options)
    : loader_(loader), options_(std::move(options)) {
    // Both defaults are filled in here because the other methods call the hasher and the clock
    // without testing them.
    if (!options_.hasher) options_.hasher = defaultHash;
    if (!options_.clock) options_.clock = &HostClock::shared();
}

MetalTextureCache& MetalTextureCache::shared() {
    // Never torn down, like the device it draws on: no GL work at exit.
    static auto* cache = new MetalTextureCache(Metal::textureLoader());
    return *cache;
}

std::size_t MetalTextureCache::hashOf(const Key& key) const { return options_.hasher(key); }

// A hit returns before `describe` or `make` runs. On a miss the texture is made first and stored
// only if that succeeded, so a failed key is tried again at its next request.
template <class Describe, class Make>
MetalTextureCache::TexturePtr MetalTextureCache::lookup(Key&& key, const Describe& describe, const Make& make) {
    const std::size_t hash = options_.hasher(key);
    if (auto bucket = buckets_.find(hash); bucket != buckets_.end()) {
        for (auto& entry : bucket->second) {
            if (entry.key != key) continue;
            // A marked entry that is still resident comes back into full use here, without a new
            // upload.
            entry.state = State::nonVolatile;
            // The clock is not read on a hit; the next `sweep` turns this flag into a time.
            entry.usedSinceSweep = true;
            return entry.texture;
        }
    }
    const std::string description = describe();
    Log::debug("Creating texture for hashable: " + description);
    // A null loader stops here, which is why the `make` lambdas use `loader_` unchecked. They also
    // read the key, so it may be moved into the entry only afterwards.
    TexturePtr texture = loader_ ? make(key) : nullptr;
    if (!texture) {
        Log::debug("Could not create texture for hashable: " + description);
        return nullptr;
    }
    auto& bucket = buckets_[hash];
    const std::size_t bytes = bytesOf(*texture);
    const std::uint64_t serial = ++nextSerial_;
    bucket.push_back(Entry{std::move(key), texture, State::nonVolatile, bytes, options_.clock->now(), false, serial});
    residentBytes_ += bytes;
    ++count_;
    // Runs after the totals include the new entry; its serial exempts it, so a texture larger than
    // the whole budget still stays until a later sweep.
    sweep(serial);
    return texture;
}

MetalTextureCache::TexturePtr MetalTextureCache::cachedOrNewTexture(const std::filesystem::path& file) {
    return lookup(
        Key(file), [&] { return file.string(); },
        [&](const Key&) -> TexturePtr {
            auto result = ImageFile::read(file);
            return result.image ? loader_->newTexture(*result.image, file.filename().string()) : nullptr;
        });
}

MetalTextureCache::TexturePtr MetalTextureCache::cachedOrNewTexture(const OverlayText& layer) {
    return lookup(
        Key(layer.content()), [&] { return layer.description(); },
        [&](const Key& key) -> TexturePtr {
            // Drawn from the value taken above, not from the layer.
            auto image = renderToImage(std::get<OverlayText::Content>(key));
            return image ? loader_->newTexture(*image, "OverlayText") : nullptr;
        });
}

MetalTextureCache::TexturePtr MetalTextureCache::cachedOrNewTexture(const OverlayImage& layer) {
    // Held in a local for the whole call, since drawing uses the raw pointer while the key carries
    // only the layer's content.
    const auto picture = layer.image();
    return lookup(
        Key(layer.content()), [&] { return layer.description(); },
        [&](const Key& key) -> TexturePtr {
            auto image = renderToImage(picture.get(), std::get<OverlayImage::Content>(key).opacity);
            return image ? loader_->newTexture(*image, "OverlayImage") : nullptr;
        });
}

void MetalTextureCache::refuse(const std::string& description) {
    Log::debug("Creating texture for hashable: " + description);
    Log::debug("Could not create texture for hashable: " + description);
}

// Frees nothing: marked entries stay resident until a sweep over the limits or memory pressure
// removes them. Entries sharing a hash are marked together, as the test sees nothing else.
void MetalTextureCache::purgeAll(const std::function<bool(std::size_t hash)>& test) {
    for (auto& [hash, bucket] : buckets_) {
        if (!test(hash)) continue;
        for (auto& entry : bucket) entry.state = State::markedVolatile;
    }
}

// Entries in use are left alone even when the totals exceed the limits. The totals are reduced
// before the erase, while each entry's size can still be read.
void MetalTextureCache::handleMemoryPressure() {
    for (auto bucket = buckets_.begin(); bucket != buckets_.end();) {
        auto& entries = bucket->second;
        for (auto& entry : entries) {
            if (entry.state != State::markedVolatile) continue;
            residentBytes_ -= entry.bytes;
            --count_;
            entry.state = State::empty;
        }
        std::erase_if(entries, [](const Entry& entry) { return entry.state == State::empty; });
        // Erasing invalidates the current iterator, so the loop continues from the one `erase`
        // returns.
        bucket = entries.empty() ? buckets_.erase(bucket) : std::next(bucket);
    }
}

// Works in two passes: every entry but `keep` is aged and listed, then entries are removed if a
// limit is exceeded.
void MetalTextureCache::sweep(std::uint64_t keep) {
    const Instant now = options_.clock->now();
    struct Candidate {
        Instant lastUse;
        bool isVolatile;
        std::size_t hash;
        std::uint64_t serial;
    };
    std::vector<Candidate> candidates;
    for (auto& [hash, bucket] : buckets_) {
        for (auto& entry : bucket) {
            if (entry.serial == keep) continue;
            if (entry.usedSinceSweep) {
                // Use is dated to this sweep, not to the request. With an `idleAfter` of 2 s, an
                // entry flagged before a sweep at 10 s is still kept at 11.5 s and turns volatile
                // at a sweep at 12 s, if not requested between.
                entry.lastUse = now;
                entry.usedSinceSweep = false;
            } else if (entry.state == State::nonVolatile && now - entry.lastUse >= options_.idleAfter) {
                entry.state = State::markedVolatile;
            }
            candidates.push_back({entry.lastUse, entry.state == State::markedVolatile, hash, entry.serial});
        }
    }
    if (residentBytes_ <= options_.budgetBytes && count_ <= options_.maxEntries) return;
    // Volatile ones first, then the longest unused.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // A volatile entry last used at 9 s goes before a non-volatile one from 3 s; age decides
        // only within the same state.
        return a.isVolatile != b.isVolatile ? a.isVolatile : a.lastUse < b.lastUse;
    });
    for (const auto& candidate : candidates) {
        if (residentBytes_ <= options_.budgetBytes && count_ <= options_.maxEntries) break;
        // Candidates carry hash and serial, not pointers, because each removal shifts the entries
        // behind it in the bucket's vector.
        empty(candidate.hash, candidate.serial);
    }
}

void MetalTextureCache::empty(std::size_t hash, std::uint64_t serial) {
    auto bucket = buckets_.find(hash);
    if (bucket == buckets_.end()) return;
    auto& entries = bucket->second;
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.serial == serial; });
    if (at == entries.end()) return;
    residentBytes_ -= at->bytes;
    --count_;
    entries.erase(at);
    if (entries.empty()) buckets_.erase(bucket);
}

std::vector<MetalTextureCache::EntryInfo> MetalTextureCache::entries() const {
    std::vector<EntryInfo> infos;
    for (const auto& [hash, bucket] : buckets_)
        for (const auto& entry : bucket) infos.push_back({hash, entry.state, entry.bytes});
    return infos;
}

// A plain query: it neither flags the entry as used nor revives a marked one, and an unknown key
// reads as empty.
MetalTextureCache::State MetalTextureCache::state(const Key& key) const {
    if (auto bucket = buckets_.find(options_.hasher(key)); bucket != buckets_.end())
        for (const auto& entry : bucket->second)
            if (entry.key == key) return entry.state;
    return State::empty;
}

}  // namespace sorven
