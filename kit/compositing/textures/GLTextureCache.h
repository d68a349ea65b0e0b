// Keeps the GPU textures of overlay pictures between frames, so an unchanged
// layer is drawn and uploaded once: keys are picture files, text layers and
// image layers (their stored fields, so a copy shares its source's texture).
//
// Each entry keeps its whole key and a hit compares it, so two keys with one
// hash value never share a texture. Memory is bounded: an entry is
// non-volatile while it is asked for, turns volatile when `purgeAll` marks
// it or when it was not asked for in `idleAfter`, and volatile entries are
// emptied (removed) past the budget or on memory pressure. Past the budget
// with nothing volatile left, the least recently asked-for entries go
// (holders keep their textures; the cache lets go of them).
//
// Owned by one queue at a time (the compositor's): no lock. Drawing runs on
// that queue from a value copy of the layer taken at the call, so an editor
// changing the layer meanwhile cannot tear it and nothing waits on the main
// loop; uploads wait for the GPU thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kit/media/gpu/Texture.h"
#include "kit/media/gpu/TextureLoader.h"
#include "kit/platform/Clock.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {

class GLTextureCache {
public:
    using TexturePtr = std::shared_ptr<gpu::Texture>;
    using Key = std::variant<std::filesystem::path, OverlayText::Content, OverlayImage::Content>;
    enum class State { nonVolatile, markedVolatile, empty };

    struct Options {
        std::size_t budgetBytes = std::size_t{256} << 20;
        std::size_t maxEntries = 4096;
        Duration idleAfter = std::chrono::seconds(2);
        // Maps a key's own hash to the stored one; tests force collisions
        // with it. Empty: the key's own hash.
        std::function<std::size_t(std::size_t)> hasher;
    };

    struct EntryInfo {
        std::size_t hash = 0;
        State state = State::empty;
        std::size_t bytes = 0;
    };

    // Without a loader (no GPU) every request gives none. `clock` tells
    // when an entry was last asked for; it must outlive the cache.
    GLTextureCache(const gpu::TextureLoader* loader, const Clock& clock) : GLTextureCache(loader, clock, Options{}) {}
    GLTextureCache(const gpu::TextureLoader* loader, const Clock& clock, Options options);

    // The process's cache over SharedGpu's texture loader; the compositor's queue owns it.
    static GLTextureCache& shared();

    TexturePtr cachedOrNewTexture(const std::filesystem::path& file);
    TexturePtr cachedOrNewTexture(const OverlayText& layer);
    TexturePtr cachedOrNewTexture(const OverlayImage& layer);
    // Any other key: none, nothing stored.
    template <class Other>
    TexturePtr cachedOrNewTexture(const Other&) {
        refuse(std::string("<") + typeid(Other).name() + ">");
        return nullptr;
    }

    // Marks the textures whose hash values pass `test` volatile. An exception
    // thrown by `test` stops the walk and propagates; values already passed
    // stay marked, the rest keep their state.
    void purgeAll(const std::function<bool(std::size_t hash)>& test);
    // The system is short of memory: every volatile texture is emptied.
    void handleMemoryPressure();

    // Resident entries (empty ones are gone), in no particular order.
    std::vector<EntryInfo> entries() const;
    State state(const Key& key) const;
    std::size_t residentBytes() const { return residentBytes_; }
    std::size_t hashOf(const Key& key) const;

private:
    struct Entry {
        Key key;
        TexturePtr texture;
        State state = State::nonVolatile;
        std::size_t bytes = 0;
        Instant lastUse{};
        bool usedSinceSweep = false;
        std::uint64_t serial = 0;
    };

    // `describe` gives the key's text form, `make` draws and uploads; both
    // run only on a miss.
    template <class T, class Describe, class Make>
    TexturePtr lookup(const T& value, const Describe& describe, const Make& make);
    template <class T>
    std::size_t storedHash(const T& value) const;
    void refuse(const std::string& description);
    // Ages entries not asked for lately into volatile ones and empties what
    // the budget does not allow; `keep` is the entry just handed out.
    void sweep(std::uint64_t keep);
    void empty(std::size_t hash, std::uint64_t serial);

    const gpu::TextureLoader* loader_;
    const Clock& clock_;
    Options options_;
    std::unordered_map<std::size_t, std::vector<Entry>> buckets_;
    std::size_t residentBytes_ = 0;
    std::size_t count_ = 0;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace sorven
