// The overlay texture cache on the real GL device: drawn once while
// unchanged, drawn again once purged and emptied, whole keys compared on a
// hit, and memory held within the budget.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/core/Log.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/render/OverlayRendering.h"
#include "media/gpu/GpuTestDevice.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using State = GLTextureCache::State;

// Counts the cache's two debug messages.
class CacheLog {
public:
    // Logging needs the build constants, so they are set before the sink is attached. The member
    // log_ is constructed with the fixture, so counting starts before SetUp and from zero in each
    // test.
    CacheLog() {
        test::configureConstantsForTests();
        // Messages are matched by prefix, so the key text that follows does not matter. The
        // callback holds a raw this, so the object must stay where it is while the sink is
        // attached.
        watch_ = Log::logs().sink([this](const Log::Entry& entry) {
            std::lock_guard lock(mutex_);
            // Counts attempts, not successes: a request that fails raises both counters, as the
            // missing-file test shows with 1 and 1.
            if (entry.message.starts_with("Creating texture for hashable: ")) ++creating_;
            if (entry.message.starts_with("Could not create texture for hashable: ")) ++failed_;
        });
    }
    int creating() const {
        std::lock_guard lock(mutex_);
        return creating_;
    }
    int failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    // Guards both counters, so an entry logged on another thread cannot race with a test reading
    // them; mutable lets the const readers lock it.
    mutable std::mutex mutex_;
    int creating_ = 0, failed_ = 0;
    // Declared last and therefore destroyed first, while the mutex and the counters its callback
    // uses still exist.
    Cancellable watch_;
};

// Each call makes a new id, so two calls with the same arguments give layers that differ in id but
// not in content. Only `x` moves the box, which stays 0.5 wide and 0.2 high: x = 0 spans 0 to 0.5.
OverlayText textLayer(const std::string& text, double x = 0) {
    OverlayText::Content content;
    content.text = text;
    content.fontSize = 32;
    content.textColor = 0x3366FF;
    content.position = Quad{{x, 0}, {x + 0.5, 0}, {x, 0.2}, {x + 0.5, 0.2}};
    return OverlayText(makeUuidBytes(), content);
}

class GLTextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        // Built here and not in a constructor because the GPU requirement has to be checked first.
        // The caches take this as a raw pointer; they are locals of the test bodies and so are
        // gone before the fixture releases the loader.
        loader_ = std::make_unique<gpu::TextureLoader>(test::gpuTestDevice());
    }
    std::unique_ptr<gpu::TextureLoader> loader_;
    CacheLog log_;
};

// Follows one entry through its states: drawn, marked volatile, revived by a request, marked
// again, emptied under pressure and drawn anew. The creation count after each stage tells a reused
// texture from a redrawn one.
TEST_F(GLTextureCacheTest, UnchangedLayerIsDrawnOnceAndAgainAfterPurgeAndPressure) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    const auto layer = textLayer("Hello");
    auto first = cache.cachedOrNewTexture(layer);
    ASSERT_TRUE(first);
    // The texture holds the drawing as it is: premultiplied, no sRGB.
    const auto drawn = renderToImage(layer);
    ASSERT_TRUE(drawn);
    // Must hold before the memcmp below, which takes its length from the texture and reads as many
    // bytes from the drawing.
    ASSERT_EQ(first->size(), drawn->size());
    const auto texels = first->readAll();
    EXPECT_EQ(0, std::memcmp(texels.data(), drawn->pixels(), texels.size()));

    const auto copy = layer.copyLayer();  // another id, the same content
    EXPECT_EQ(cache.cachedOrNewTexture(layer), first);
    EXPECT_EQ(cache.cachedOrNewTexture(*copy), first);
    EXPECT_EQ(log_.creating(), 1);

    // The predicate accepts every entry it is asked about, so the single entry is marked. Marking
    // alone frees nothing, as the next request shows.
    cache.purgeAll([](std::size_t) { return true; });
    EXPECT_EQ(cache.state(layer.content()), State::markedVolatile);
    // Volatile but not emptied: handed out again as it is.
    EXPECT_EQ(cache.cachedOrNewTexture(layer), first);
    EXPECT_EQ(cache.state(layer.content()), State::nonVolatile);
    EXPECT_EQ(log_.creating(), 1);

    // The request above made the entry nonVolatile again, so it has to be marked a second time
    // before memory pressure may empty it.
    cache.purgeAll([](std::size_t) { return true; });
    cache.handleMemoryPressure();
    EXPECT_EQ(cache.state(layer.content()), State::empty);
    EXPECT_EQ(cache.residentBytes(), 0u);
    auto again = cache.cachedOrNewTexture(layer);
    ASSERT_TRUE(again);
    // A new texture object, not the old one refilled; the count of 2 below confirms a second
    // drawing.
    EXPECT_NE(again, first);
    EXPECT_EQ(log_.creating(), 2);
    EXPECT_EQ(log_.failed(), 0);
}

// A failed load must leave no trace in the cache, otherwise the file could not be picked up once
// it exists.
TEST_F(GLTextureCacheTest, MissingFileGivesNoneUntilItAppears) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    test::TempDir dir;
    const auto file = dir / "logo.png";
    EXPECT_FALSE(cache.cachedOrNewTexture(file));
    EXPECT_EQ(log_.creating(), 1);
    EXPECT_EQ(log_.failed(), 1);
    EXPECT_TRUE(cache.entries().empty());

    auto picture = Image::create(40, 30);
    ASSERT_TRUE(picture);
    // All bytes 0xFF make opaque white, a valid premultiplied picture because no colour exceeds
    // its alpha.
    std::memset(picture->mutablePixels(), 0xFF, picture->bytesPerRow() * 30);
    const auto png = pngData(*picture);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the cache reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    auto texture = cache.cachedOrNewTexture(file);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->size(), (Size<std::int64_t>{40, 30}));
    EXPECT_EQ(cache.cachedOrNewTexture(file), texture);
    EXPECT_EQ(cache.entries().size(), 1u);
    // One failed and one successful attempt; the repeated request in between was a hit and adds
    // nothing.
    EXPECT_EQ(log_.creating(), 2);
}

TEST_F(GLTextureCacheTest, ForeignKeysAndEmptyLayersGiveNoneAndStoreNothing) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    // One good entry goes in first, so the final size of 1 shows that the refusals neither added
    // an entry nor pushed this one out.
    ASSERT_TRUE(cache.cachedOrNewTexture(textLayer("kept")));
    EXPECT_FALSE(cache.cachedOrNewTexture(42));
    EXPECT_FALSE(cache.cachedOrNewTexture(std::string("/tmp/not-a-file-key.png")));
    EXPECT_FALSE(cache.cachedOrNewTexture(OverlayText{}));   // nothing to draw
    EXPECT_FALSE(cache.cachedOrNewTexture(OverlayImage{}));  // no picture loaded
    EXPECT_EQ(cache.entries().size(), 1u);
    // Refused keys are counted as attempts too: 1 kept layer plus 4 refusals make 5, of which 4
    // failed.
    EXPECT_EQ(log_.creating(), 5);
    EXPECT_EQ(log_.failed(), 4);
}

// The predicate accepts the first entry, throws on the second and is never asked about the third.
// The exception reaches the caller, the first mark stays, and the other two entries remain as they
// were: 1 marked, 2 kept.
TEST_F(GLTextureCacheTest, FailingPurgeTestMarksOnlyWhatPassedBeforeIt) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    for (const char* text : {"one", "two", "three"}) ASSERT_TRUE(cache.cachedOrNewTexture(textLayer(text)));
    int calls = 0;
    EXPECT_THROW(cache.purgeAll([&](std::size_t) {
        if (++calls == 2) throw std::runtime_error("test failed");
        return true;
    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 2);
    int marked = 0, kept = 0;
    // Counts states instead of checking named layers, so the test does not depend on the order in
    // which the purge visits entries.
    for (const auto& entry : cache.entries()) {
        marked += entry.state == State::markedVolatile;
        kept += entry.state == State::nonVolatile;
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(kept, 2);
}

TEST_F(GLTextureCacheTest, KeysWithOneHashKeepTheirOwnTextures) {
    GLTextureCache::Options options;
    // Maps every hash to 7, so the two layers collide and only a comparison of the whole keys can
    // tell them apart.
    options.hasher = [](std::size_t) { return std::size_t{7}; };
    GLTextureCache cache(loader_.get(), HostClock::shared(), options);
    // The texts differ greatly in width, so handing out the wrong texture would also show in the
    // size.
    const auto narrow = textLayer("i"), wide = textLayer("WWWWWW");
    auto a = cache.cachedOrNewTexture(narrow);
    auto b = cache.cachedOrNewTexture(wide);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_LT(a->width(), b->width());
    // Asked again after both are stored, which would expose the second entry having replaced the
    // first.
    EXPECT_EQ(cache.cachedOrNewTexture(narrow), a);
    EXPECT_EQ(cache.cachedOrNewTexture(wide), b);
    EXPECT_EQ(cache.entries().size(), 2u);
}

TEST_F(GLTextureCacheTest, ImageLayerTextureCarriesItsOpacity) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    auto picture = Image::create(400, 300);
    ASSERT_TRUE(picture);
    std::memset(picture->mutablePixels(), 0xFF, picture->bytesPerRow() * 300);
    OverlayImage layer;
    layer.setImage(std::make_shared<const Image>(*picture));
    layer.update([](OverlayImage::Content& c) {
        c.imageName = "white.png";
        c.opacity = 0.5;
    });
    auto texture = cache.cachedOrNewTexture(layer);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->size(), (Size<std::int64_t>{400, 300}));
    const auto texels = texture->readAll();
    // White at opacity 0.5 gives 255 * 0.5 = 127.5, rounded to 128. The pixels are premultiplied,
    // so red drops to 128 along with alpha.
    EXPECT_EQ(texels[3], 128);
    EXPECT_EQ(texels[0], 128);
}

// Time moves only by hand. Both layers are asked for at 0 s, then `shown` again at 1, 2 and 3 s.
// At the last miss `hidden` is 3 s old, past the 2 s limit, while `shown` has just been used.
TEST_F(GLTextureCacheTest, EntriesNotAskedForLatelyTurnVolatile) {
    VirtualClock clock;
    GLTextureCache::Options options;
    options.idleAfter = std::chrono::seconds(2);
    GLTextureCache cache(loader_.get(), clock, options);
    const auto shown = textLayer("shown"), hidden = textLayer("hidden");
    ASSERT_TRUE(cache.cachedOrNewTexture(shown));
    ASSERT_TRUE(cache.cachedOrNewTexture(hidden));
    for (int frame = 0; frame < 3; ++frame) {
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(cache.cachedOrNewTexture(shown));
        // A miss lets the cache look at what was asked for.
        ASSERT_TRUE(cache.cachedOrNewTexture(textLayer("frame " + std::to_string(frame))));
    }
    EXPECT_EQ(cache.state(shown.content()), State::nonVolatile);
    EXPECT_EQ(cache.state(hidden.content()), State::markedVolatile);
    // Pressure empties the marked entry and leaves the one still in use alone.
    cache.handleMemoryPressure();
    EXPECT_EQ(cache.state(hidden.content()), State::empty);
    EXPECT_EQ(cache.state(shown.content()), State::nonVolatile);
}

TEST_F(GLTextureCacheTest, LayerEditedWhileDrawnGivesTheTextureOfOneWholeValue) {
    GLTextureCache cache(loader_.get(), HostClock::shared());
    auto layer = textLayer("i");
    auto small = layer.content(), large = layer.content();
    small.text = "i", small.fontSize = 16;
    large.text = "WWWWWW", large.fontSize = 64;
    // Drawn without the cache, these are the only two sizes allowed below. A mixture such as the
    // long text at size 16 would come out at neither.
    const auto smallSize = renderToImage(small)->size(), largeSize = renderToImage(large)->size();
    layer.setContent(small);
    std::atomic<bool> stop = false;
    std::thread editor([&] {
        for (int i = 0; !stop; ++i)
            layer.update([&](OverlayText::Content& c) {
                // Two fields changed in one edit: a torn read mixes them.
                c.text = i % 2 ? large.text : small.text;
                // Even rounds write the small value and odd rounds the large one, both fields
                // inside the same update.
                c.fontSize = i % 2 ? large.fontSize : small.fontSize;
            });
    });
    for (int frame = 0; frame < 200; ++frame) {
        auto texture = cache.cachedOrNewTexture(layer);
        ASSERT_TRUE(texture);
        EXPECT_TRUE(texture->size() == smallSize || texture->size() == largeSize)
            << texture->width() << "x" << texture->height();
    }
    stop = true;
    // The thread uses locals of this test by reference, so it has to end before they do; joining
    // also settles the layer before the checks below.
    editor.join();
    // Only two whole values ever existed, so a third entry would be a mixed key. One entry is
    // possible too, if the loop happened to meet a single value.
    EXPECT_LE(cache.entries().size(), 2u);
    // Each value's entry holds that value's drawing, not one taken later.
    EXPECT_EQ(cache.cachedOrNewTexture(OverlayText(makeUuidBytes(), small))->size(), smallSize);
    EXPECT_EQ(cache.cachedOrNewTexture(OverlayText(makeUuidBytes(), large))->size(), largeSize);
}

// The position is part of the key, so each of the 1000 steps, from x = -1 to about 0.4985, is a
// miss that draws the same text again.
TEST_F(GLTextureCacheTest, DraggingATextLayerKeepsMemoryWithinTheBudget) {
    GLTextureCache::Options options;
    options.budgetBytes = std::size_t{2} << 20;
    GLTextureCache cache(loader_.get(), HostClock::shared(), options);
    auto layer = textLayer("Dragged around the frame");
    std::size_t largest = 0, bytesPerTexture = 0;
    for (int step = 0; step < 1000; ++step) {
        layer.update([&](OverlayText::Content& c) {
            const double x = -1 + step * 0.0015;
            c.position = Quad{{x, 0}, {x + 0.5, 0}, {x, 0.2}, {x + 0.5, 0.2}};
        });
        auto texture = cache.cachedOrNewTexture(layer);
        ASSERT_TRUE(texture) << step;
        // Four bytes per texel. The text and font size never change, so the last value stands for
        // all the textures.
        bytesPerTexture = static_cast<std::size_t>(texture->width() * texture->height() * 4);
        largest = std::max(largest, cache.residentBytes());
    }
    // Every position drew a texture; without a bound they would all stay.
    ASSERT_GT(1000 * bytesPerTexture, 4 * options.budgetBytes);
    // The peak may pass the 2 MiB budget by one texture, which leaves room for the newest drawing
    // beside the older ones.
    EXPECT_LE(largest, options.budgetBytes + bytesPerTexture);
    EXPECT_LE(cache.residentBytes(), options.budgetBytes);
    EXPECT_EQ(log_.creating(), 1000);
    // Trimming to the budget must spare the entry just asked for, or the layer on screen would be
    // redrawn each frame.
    EXPECT_TRUE(cache.cachedOrNewTexture(layer));
    EXPECT_EQ(log_.creating(), 1000) << "the current position is kept";
}

}  // namespace
}  // namespace sorven
