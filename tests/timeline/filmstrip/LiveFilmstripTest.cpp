// The live filmstrip of the clip being recorded, on a virtual clock: one
// thumbnail at once and then one per thumbnail width of timeline, only of
// the clip's scene, until the recording ends.
#include <gtest/gtest.h>

#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/CurrentValueSubject.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "timeline/filmstrip/FilmstripTestSupport.h"

namespace sorven {
namespace {

// A composed frame of one flat grey.
FilmstripManager::SceneVideoOutput liveOutput(const UuidBytes& sceneID, std::uint8_t grey, int width = 64,
                                              int height = 36) {
    auto image = Image::create(width, height);
    // The three colour bytes are equal, so their order does not matter, and each fourth byte is an
    // opaque alpha. Counting by bytesPerRow covers row padding as well; the pattern stays aligned
    // as long as a row is a multiple of 4 bytes.
    for (std::size_t i = 0; i < image->bytesPerRow() * static_cast<std::size_t>(height); ++i)
        image->mutablePixels()[i] = (i % 4 == 3) ? 255 : grey;
    auto sample = SampleBuffer::make(*image->render(PixelFormat::bgra), std::nullopt);
    // The scene's id travels with the picture, and the manager picks the open clip's pictures by
    // it.
    return std::make_pair(sceneID, *sample);
}

// Pictures and the recording's status enter through two subjects, and the manager works on a
// virtual executor. Nothing it posts there runs until a test calls runPending or advance, so each
// test decides exactly when an interval ends.
class LiveFilmstripTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::privateFilmstripSettings();
        surroundings.newProject = folder / "Project.sorven";
        timeline = surroundings.makeProject();
        scene = test::filmstripScene("Camera");
        otherScene = test::filmstripScene("Other");
        timeline->setScenes({scene, otherScene});
        // The recording has to be under way before the open clip is made from the surroundings'
        // context.
        surroundings.startRecording();
        open = std::make_shared<Clip>(scene->id(), false, "Open", MediaTime::zero(), std::nullopt, std::nullopt,
                                      std::vector<ClipContainerPtr>{}, surroundings.context);
        timeline->setClips({open});

        FilmstripManager::Dependencies dependencies;
        dependencies.recordingStatus = status.eraseToAnyPublisher();
        dependencies.sceneVideoOutputs = outputs.eraseToAnyPublisher();
        manager = std::make_unique<FilmstripManager>(main, CompositorServices::standard(), std::move(dependencies));
        onMain([&] { manager->setupForTimeline(timeline); });
    }

    // Runs what is due now without moving the clock.
    void onMain(std::function<void()> body) {
        main.post(std::move(body));
        main.runPending();
    }
    // Time stands still here, so several sends in a row fall into the same interval and compete
    // for one thumbnail.
    void send(const UuidBytes& sceneID, std::uint8_t grey) {
        outputs.send(liveOutput(sceneID, grey));
        main.runPending();
    }
    std::vector<double> liveGreys() {
        std::vector<double> values;
        for (const auto& image : open->filmstripImages.get()) values.push_back(test::centreGrey(*image));
        return values;
    }

    // 85 points at 3 points a second, about 28.33 s. The cast cuts off any fraction of a tick, and
    // the tests advance by this same value, so they land on the interval's end.
    const Duration interval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(85.0 / 3));
    test::TempDir folder;
    test::FakeSurroundings surroundings;
    VirtualExecutor main;
    // Already started when the manager subscribes, so no test has to send it.
    CurrentValueSubject<std::optional<RecordingStatus>> status{RecordingStatus::started};
    PassthroughSubject<FilmstripManager::SceneVideoOutput> outputs;
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Scene> otherScene;
    ClipPtr open;
    // Declared last and so destroyed first, while the executor and the subjects it was given still
    // exist.
    std::unique_ptr<FilmstripManager> manager;
};

TEST_F(LiveFilmstripTest, OneThumbnailPerThumbnailWidthOfTheClipsSceneOnly) {
    EXPECT_TRUE(open->filmstripImages.get().empty()) << "the growing clip has no width yet";

    send(otherScene->id(), 200);
    EXPECT_TRUE(open->filmstripImages.get().empty());
    send(scene->id(), 10);
    EXPECT_EQ(liveGreys(), std::vector<double>{10});
    send(scene->id(), 20);
    send(scene->id(), 30);
    send(otherScene->id(), 200);
    // 10 was taken at once and opened the interval. 20 and 30 wait in it, and 10 ms before its end
    // the strip must still hold one thumbnail.
    main.advance(interval - std::chrono::milliseconds(10));
    EXPECT_EQ(liveGreys().size(), 1u);
    main.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(liveGreys(), (std::vector<double>{10, 30})) << "the newest of the interval";

    // A clip-list change during the recording names the same open clip again.
    onMain([&] { timeline->setClips({open}); });
    send(scene->id(), 40);
    main.advance(interval);
    // Naming the open clip again neither clears 10 and 30 nor adds a second thumbnail for 40.
    EXPECT_EQ(liveGreys(), (std::vector<double>{10, 30, 40}));

    // The clip switched to the other scene's recording follows that scene.
    open->updateSource("Other", otherScene->id(), std::nullopt);
    // No new clip list was set after the switch, so the manager has to learn of the new scene from
    // the clip itself.
    send(scene->id(), 50);
    send(otherScene->id(), 60);
    main.advance(interval);
    EXPECT_EQ(liveGreys(), (std::vector<double>{10, 30, 40, 60}));
}

TEST_F(LiveFilmstripTest, AFullSizePictureIsKeptAtTheStripsSize) {
    // An hour's recording keeps about 128 of them: full 1080p pictures
    // would hold a gigabyte.
    outputs.send(liveOutput(scene->id(), 90, 1920, 1080));
    // The first picture of a clip becomes a thumbnail at once, so the clock need not move.
    main.runPending();
    ASSERT_EQ(open->filmstripImages.get().size(), 1u);
    const auto& image = *open->filmstripImages.get().front();
    // These are upper limits at two pixels a point. A picture of 170 x 96 takes about 65 KB at 4
    // bytes a pixel, where the full one takes 8.3 MB.
    EXPECT_LE(image.width(), 2 * FilmstripManager::Style::imageWidth);
    EXPECT_LE(image.height(), 2 * FilmstripManager::Style::imageHeight);
    EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), 16.0 / 9, 0.05) << "the picture keeps its shape";
    EXPECT_NEAR(test::centreGrey(image), 90, 2);
}

TEST_F(LiveFilmstripTest, ANewOpenClipTakesOverAndTheEndOfTheRecordingStopsIt) {
    send(scene->id(), 10);
    auto next = std::make_shared<Clip>(scene->id(), false, "Next", MediaTime::fromSeconds(5, 600), std::nullopt,
                                       std::nullopt, std::vector<ClipContainerPtr>{}, surroundings.context);
    // The old clip gets its end before the new list is set, so the manager finds just one open
    // clip in it.
    open->endTime = MediaTime::fromSeconds(5, 600);
    onMain([&] { timeline->setClips({open, next}); });
    send(scene->id(), 20);
    main.advance(interval);
    EXPECT_EQ(liveGreys(), std::vector<double>{10});
    // One picture gives one thumbnail, even though a whole interval has passed since it came.
    ASSERT_EQ(next->filmstripImages.get().size(), 1u);

    status.send(RecordingStatus::ended);
    main.runPending();
    send(scene->id(), 30);
    // Two intervals pass with 30 sent before them and 40 after, so neither a waiting picture nor a
    // late one may reach the strip once the recording has ended.
    main.advance(interval * 2);
    send(scene->id(), 40);
    EXPECT_EQ(next->filmstripImages.get().size(), 1u) << "the finished clip keeps what it gathered";
    EXPECT_EQ(liveGreys(), std::vector<double>{10});
}

}  // namespace
}  // namespace sorven
