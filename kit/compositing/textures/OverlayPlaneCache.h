// The YCbCr side of the overlay texture cache: the overlay pictures a CPU
// compositor blends, each converted once into the output's YCbCr with alpha
// for its place on one output (OverlayPlanes.h), and reused while the layer,
// the output size and the range stay the same. Keys are the texture
// cache's (picture files, text layers, image layers by their stored fields)
// together with the placement; a hit compares the whole key.
//
// Memory is bounded by a byte budget and an entry count: past either, the
// entries asked for least recently go (holders keep their planes). A picture
// that cannot be drawn is not kept, so an image layer whose picture arrives
// later is drawn once it is there, as with the textures.
//
// Owned by one queue (the compositor's): no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/compositing/textures/OverlayPlanes.h"

namespace sorven {

class OverlayPlaneCache {
public:
    using PlanesPtr = std::shared_ptr<const OverlayPlanes>;

    struct Options {
        std::size_t budgetBytes = std::size_t{96} << 20;
        std::size_t maxEntries = 256;
    };

    // Where a picture goes: its bounds in output pixels (origin bottom left,
    // y up), the output's size and its range.
    struct Placement {
        Rect bounds;
        Size<std::int64_t> outputSize;
        ColorRange range = ColorRange::full;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    OverlayPlaneCache() : OverlayPlaneCache(Options{}) {}
    explicit OverlayPlaneCache(Options options) : options_(options) {}

    // The process's cache; the compositing queue owns it.
    static OverlayPlaneCache& shared();

    // Nothing when the picture cannot be drawn or the placement is out of range.
    PlanesPtr planes(const std::filesystem::path& file, const Placement& placement);
    PlanesPtr planes(const OverlayText& layer, const Placement& placement);
    PlanesPtr planes(const OverlayImage& layer, const Placement& placement);

    std::size_t residentBytes() const { return residentBytes_; }
    std::size_t count() const { return count_; }

private:
    struct Entry {
        GLTextureCache::Key key;
        Placement placement;
        PlanesPtr planes;
        std::uint64_t lastUse = 0;
    };

    template <class T, class Draw>
    PlanesPtr lookup(const T& value, const Placement& placement, const Draw& draw);
    void evict();

    Options options_;
    std::unordered_map<std::size_t, std::vector<Entry>> buckets_;
    std::size_t residentBytes_ = 0;
    std::size_t count_ = 0;
    std::uint64_t uses_ = 0;
};

}  // namespace sorven
