/*
 * Keeps textures for picture files, text overlays and image overlays, so a picture is drawn and
 * uploaded on its first use and found again by hash and equality after that. The
 * `cachedOrNewTexture` overloads each turn their argument into a key value and give `lookup` the
 * means to make the texture. A new entry triggers `sweep`, which ages the others and evicts some
 * when a limit is exceeded. Entries become volatile when purged or idle, and a hit makes them
 * non-volatile again. Nothing here takes a lock, so calls must not overlap.
 */
#include "kit/compositing/textures/GLTextureCache.h"

#include <algorithm>

#include "kit/compositing/textures/OverlayPictures.h"
#include "kit/core/Log.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {
namespace {

// The kind takes part, so a file and a layer never meet by accident.
template <class T>
std::size_t ownHash(const T& value) {
    // Any type that is neither a path nor text content gets 3, so a further key type would share
    // the image number. Lookups would stay right, since they also compare type and value; only
    // collisions would grow.
    constexpr std::size_t kind = std::is_same_v<T, std::filesystem::path>  ? 1
                                 : std::is_same_v<T, OverlayText::Content> ? 2
                                                                           : 3;
    if constexpr (std::is_same_v<T, std::filesystem::path>)
        return std::filesystem::hash_value(value) ^ (kind * 0x9E3779B97F4A7C15ull);
    else
        return value.hash() ^ (kind * 0x9E3779B97F4A7C15ull);
}

std::size_t bytesOf(const gpu::Texture& texture) {
    // Counts four bytes per pixel, so 1920 x 1080 is 8,294,400 bytes. The sides are widened before
    // multiplying, which keeps the product out of int's range.
    return static_cast<std::size_t>(texture.width()) * static_cast<std::size_t>(texture.height()) * 4;
}

}  // namespace

GLTextureCache::GLTextureCache(const gpu::TextureLoader* loader, const Clock& clock, Options options)
    : loader_(loader), clock_(clock), options_(std::move(options)) {}

GLTextureCache& GLTextureCache::shared() {
    // Never torn down, like the device it draws on: no GL work at exit.
    static auto* cache = new GLTextureCache(SharedGpu::textureLoader(), HostClock::shared());
    return *cache;
}

template <class T>
std::size_t GLTextureCache::storedHash(const T& value) const {
    const std::size_t own = ownHash(value);
    // A hasher that returns a constant puts all entries in one bucket; equality still tells them
    // apart.
    return options_.hasher ? options_.hasher(own) : own;
}

std::size_t GLTextureCache::hashOf(const Key& key) const {
    return std::visit([this](const auto& value) { return storedHash(value); }, key);
}

template <class T, class Describe, class Make>
GLTextureCache::TexturePtr GLTextureCache::lookup(const T& value, const Describe& describe, const Make& make) {
    // A hit builds no key: the frame path hashes and compares in place.
    const std::size_t hash = storedHash(value);
    if (auto bucket = buckets_.find(hash); bucket != buckets_.end()) {
        for (auto& entry : bucket->second) {
            const T* stored = std::get_if<T>(&entry.key);
            if (!stored || !(*stored == value)) continue;
            entry.state = State::nonVolatile;
            // A hit reads no clock. The next sweep turns this flag into a time, so a hit at 1 s
            // followed by a sweep at 60 s counts as used at 60 s.
            entry.usedSinceSweep = true;
            return entry.texture;
        }
    }
    const std::string description = describe();
    Log::debug("Creating texture for hashable: " + description);
    // The makers use the loader unchecked and rely on this test. A failure is not stored, so the
    // next call with the same value tries again.
    TexturePtr texture = loader_ ? make(value) : nullptr;
    if (!texture) {
        Log::debug("Could not create texture for hashable: " + description);
        return nullptr;
    }
    auto& bucket = buckets_[hash];
    const std::size_t bytes = bytesOf(*texture);
    const std::uint64_t serial = ++nextSerial_;
    bucket.push_back(Entry{Key(value), texture, State::nonVolatile, bytes, clock_.now(), false, serial});
    residentBytes_ += bytes;
    ++count_;
    // The new entry is exempt, so one texture larger than the whole budget still stays, and the
    // total may remain above the limit.
    sweep(serial);
    return texture;
}

GLTextureCache::TexturePtr GLTextureCache::cachedOrNewTexture(const std::filesystem::path& file) {
    // The path alone is the key: a file rewritten in place keeps its old texture until the entry
    // is dropped.
    return lookup(
        file, [&] { return file.string(); },
        [&](const std::filesystem::path&) -> TexturePtr {
            auto image = overlayPicture(file);
            return image ? loader_->newTexture(*image, file.filename().string()) : nullptr;
        });
}

GLTextureCache::TexturePtr GLTextureCache::cachedOrNewTexture(const OverlayText& layer) {
    // Drawn from this value, not from the layer an editor may be changing.
    const auto content = layer.content();
    return lookup(
        content, [&] { return layer.description(); },
        [&](const OverlayText::Content& value) -> TexturePtr {
            auto image = overlayPicture(value);
            return image ? loader_->newTexture(*image, "OverlayText") : nullptr;
        });
}

GLTextureCache::TexturePtr GLTextureCache::cachedOrNewTexture(const OverlayImage& layer) {
    const auto picture = layer.image();
    const auto content = layer.content();
    return lookup(
        content, [&] { return layer.description(); },
        [&](const OverlayImage::Content& value) -> TexturePtr {
            auto image = overlayPicture(picture.get(), value);
            return image ? loader_->newTexture(*image, "OverlayImage") : nullptr;
        });
}

// Logs the same two lines as a failed lookup and leaves the cache as it was.
void GLTextureCache::refuse(const std::string& description) {
    Log::debug("Creating texture for hashable: " + description);
    Log::debug("Could not create texture for hashable: " + description);
}

// The test gets the stored hash, after any custom hasher, and decides for the whole bucket,
// colliding entries included. Marking frees nothing by itself.
void GLTextureCache::purgeAll(const std::function<bool(std::size_t hash)>& test) {
    for (auto& [hash, bucket] : buckets_) {
        if (!test(hash)) continue;
        for (auto& entry : bucket) entry.state = State::markedVolatile;
    }
}

void GLTextureCache::handleMemoryPressure() {
    for (auto bucket = buckets_.begin(); bucket != buckets_.end();) {
        auto& entries = bucket->second;
        for (auto& entry : entries) {
            if (entry.state != State::markedVolatile) continue;
            residentBytes_ -= entry.bytes;
            --count_;
            entry.state = State::empty;
        }
        // The totals were already reduced in the loop above, so this only removes the entries.
        std::erase_if(entries, [](const Entry& entry) { return entry.state == State::empty; });
        bucket = entries.empty() ? buckets_.erase(bucket) : std::next(bucket);
    }
}

void GLTextureCache::sweep(std::uint64_t keep) {
    const Instant now = clock_.now();
    struct Candidate {
        Instant lastUse;
        bool isVolatile;
        std::size_t hash;
        std::uint64_t serial;
    };
    // Candidates carry hash and serial, not pointers, because each eviction shifts or destroys
    // entries in their bucket.
    std::vector<Candidate> candidates;
    for (auto& [hash, bucket] : buckets_) {
        for (auto& entry : bucket) {
            if (entry.serial == keep) continue;
            if (entry.usedSinceSweep) {
                entry.lastUse = now;
                entry.usedSinceSweep = false;
            } else if (entry.state == State::nonVolatile && now - entry.lastUse >= options_.idleAfter) {
                // Happens even when within the limits, so that a later memory pressure call can
                // drop the idle entry.
                entry.state = State::markedVolatile;
            }
            candidates.push_back({entry.lastUse, entry.state == State::markedVolatile, hash, entry.serial});
        }
    }
    if (residentBytes_ <= options_.budgetBytes && count_ <= options_.maxEntries) return;
    // Volatile ones first, then the longest unused.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // A volatile entry last used at 50 s goes before a non-volatile one last used at 10 s.
        return a.isVolatile != b.isVolatile ? a.isVolatile : a.lastUse < b.lastUse;
    });
    for (const auto& candidate : candidates) {
        // Both limits are checked again before each eviction, so no more goes than needed.
        // Non-volatile entries go too once the volatile ones are used up.
        if (residentBytes_ <= options_.budgetBytes && count_ <= options_.maxEntries) break;
        empty(candidate.hash, candidate.serial);
    }
}

void GLTextureCache::empty(std::size_t hash, std::uint64_t serial) {
    auto bucket = buckets_.find(hash);
    if (bucket == buckets_.end()) return;
    auto& entries = bucket->second;
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.serial == serial; });
    if (at == entries.end()) return;
    residentBytes_ -= at->bytes;
    --count_;
    entries.erase(at);
    // Comes last, since `entries` refers into the bucket being erased.
    if (entries.empty()) buckets_.erase(bucket);
}

std::vector<GLTextureCache::EntryInfo> GLTextureCache::entries() const {
    std::vector<EntryInfo> infos;
    for (const auto& [hash, bucket] : buckets_)
        for (const auto& entry : bucket) infos.push_back({hash, entry.state, entry.bytes});
    return infos;
}

// Asking does not count as a use and does not revive a volatile entry; an unknown key reads as
// empty.
GLTextureCache::State GLTextureCache::state(const Key& key) const {
    if (auto bucket = buckets_.find(hashOf(key)); bucket != buckets_.end())
        for (const auto& entry : bucket->second)
            if (entry.key == key) return entry.state;
    return State::empty;
}

}  // namespace sorven
