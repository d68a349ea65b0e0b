// Many scenes over one phone: every scene keeps its newest picture from the
// pool its compositor draws from, and however many there are, the phone's
// pictures keep coming and every scene keeps getting new ones.
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "RouterFixture.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {
namespace {

// Which road the scenes' pictures take: blended on the CPU (these scenes are
// plain), or drawn by the GL compositor.
struct ManyScenesRoad {
    const char* name;
    bool cpuForPlainScenes;
};

// `count` scenes of the one phone, each with a layer of its own colour over
// it, so each scene makes a picture of its own rather than passing the
// phone's on.
RouterSceneList phoneScenes(std::size_t count) {
    RouterSceneList scenes;
    for (std::size_t i = 0; i < count; ++i) {
        auto scene = test::routerPhoneScene("phone-1", "Scene " + std::to_string(i));
        scene->setOverlays({test::routerColourOverlay({static_cast<std::uint8_t>(i * 6), 0, 255, 255})});
        scenes.push_back(scene);
    }
    return scenes;
}

constexpr std::size_t sceneCount = 40;

class RouterManyScenesTest : public test::RouterFixture, public testing::WithParamInterface<ManyScenesRoad> {
protected:
    // The router with `sceneCount` scenes of the phone, on this case's road.
    void startPhoneScenes() {
        compositorChoice = CompositorChoice::decide(SharedGpu::device()->name(), GetParam().cpuForPlainScenes);
        recordAppended = false;
        start(phoneScenes(sceneCount));
    }
};

TEST_P(RouterManyScenesTest, FortyScenesOverOnePhoneNeverStopItsPictures) {
    startPhoneScenes();

    std::mutex mutex;
    std::size_t phonePictures = 0;
    std::set<UuidBytes> scenesThisRound;
    CancellableSet counting;
    counting.insert(router->networkVideoOutputsPublisher().sink(
        [&](const std::optional<AVServerRouter::NetworkVideoOutput>& output) {
            std::lock_guard lock(mutex);
            if (output) ++phonePictures;
        }));
    counting.insert(
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            std::lock_guard lock(mutex);
            if (output) scenesThisRound.insert(output->sceneID);
        }));
    const auto locked = [&](auto read) {
        std::lock_guard lock(mutex);
        return read();
    };

    // Well past the 32 buffers a pool gives out on its own account: six
    // rounds of the phone's stream, each waited for by every scene.
    const std::size_t perRound = test::routerPhoneStream().size();
    for (std::size_t round = 1; round <= 6; ++round) {
        locked([&] {
            scenesThisRound.clear();
            return 0;
        });
        sendPhoneStream(1, "phone-1");
        // Delivered, or dropped for a newer one while the main executor was behind.
        const auto cameOut = [&] { return locked([&] { return phonePictures; }) + router->droppedDecodedPictures(); };
        ASSERT_TRUE(until([&] { return cameOut() >= round * perRound; }))
            << "the phone's pictures stopped in round " << round << " at " << cameOut();
        ASSERT_TRUE(until([&] { return locked([&] { return scenesThisRound.size() == sceneCount; }); }))
            << "round " << round << ": " << locked([&] { return scenesThisRound.size(); }) << " scenes got a picture";
    }

    // Outstanding pictures stay bounded: once the work has settled, one kept
    // picture a scene and the few the router holds (the program picture).
    drainCompositors();
    router->broadcastQueue().sync([] {});
    const auto pool = PixelBufferPool::shared(test::routerTestOutputSize, pixelFormatCode(PixelFormat::nv12FullRange));
    ASSERT_TRUE(pool);
    EXPECT_LE(pool->outstanding(), sceneCount + 4);
    EXPECT_GE(pool->outstanding(), sceneCount);
}

// Scenes setting up (their first pictures' buffers, overlays) keep the
// compositing queue busy while the phone's pictures keep coming: held there,
// those pictures would take every buffer of the decoder's pool, and the
// phone's next pictures could not be decoded.
TEST_P(RouterManyScenesTest, ThePhonesPicturesKeepComingWhileTheCompositorsAreBusy) {
    startPhoneScenes();

    std::mutex mutex;
    std::size_t phonePictures = 0;
    std::map<UuidBytes, std::size_t> scenePictures;
    CancellableSet counting;
    counting.insert(router->networkVideoOutputsPublisher().sink(
        [&](const std::optional<AVServerRouter::NetworkVideoOutput>& output) {
            std::lock_guard lock(mutex);
            if (output) ++phonePictures;
        }));
    counting.insert(
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            std::lock_guard lock(mutex);
            if (output) ++scenePictures[output->sceneID];
        }));
    const auto locked = [&](auto read) {
        std::lock_guard lock(mutex);
        return read();
    };

    std::promise<void> release;
    VideoPipeline::pipelineQueue().post([held = release.get_future().share()] { held.wait(); });
    // More pictures than the decoder's pool has buffers.
    const std::size_t sent = 6 * test::routerPhoneStream().size();
    for (std::size_t round = 0; round < 6; ++round) sendPhoneStream(1, "phone-1");
    // Every picture comes out of the decoder: to the main executor, or
    // dropped there for a newer one when the executor fell behind (a loaded
    // machine), never lost for want of a buffer.
    const auto cameOut = [&] { return locked([&] { return phonePictures; }) + router->droppedDecodedPictures(); };
    const bool allDecoded = until([&] { return cameOut() == sent; });
    release.set_value();
    EXPECT_TRUE(allDecoded) << cameOut() << " of " << sent << " of the phone's pictures came out of its decoder";

    // Each scene composes the newest picture that waited for it, not a
    // backlog of old ones.
    ASSERT_TRUE(until([&] { return locked([&] { return scenePictures.size() == sceneCount; }); }));
    drainCompositors();
    main.runPending();
    for (const auto& [id, count] : locked([&] { return scenePictures; }))
        EXPECT_LE(count, 2u) << "a scene composed " << count << " pictures that waited";
}

INSTANTIATE_TEST_SUITE_P(Roads, RouterManyScenesTest,
                         testing::Values(ManyScenesRoad{"Cpu", true}, ManyScenesRoad{"Gpu", false}),
                         [](const testing::TestParamInfo<ManyScenesRoad>& info) { return info.param.name; });

}  // namespace
}  // namespace sorven
