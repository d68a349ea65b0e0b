// Reload passes on the real compositor: how many thumbnails a clip gets, at
// which times of its recording, which clips a reload touches, masked scenes,
// and a reload that replaces one still running.
#include "kit/timeline/filmstrip/FilmstripManager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayText.h"
#include "timeline/filmstrip/FilmstripTestSupport.h"

namespace sorven {
namespace {

// An upper limit and not a delay: the waits below end as soon as their condition holds, so only a
// pass that hangs costs the full time.
constexpr auto filmstripWait = std::chrono::seconds(300);

// Each test puts clips on the timeline, hands it to a manager on the main loop, runs that loop
// until the manager is idle and then reads the clips' filmstripImages. The passes compose real
// pictures, so SetUp asks for the GPU before it builds anything.
class FilmstripManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_FILMSTRIP_GPU();
        test::privateFilmstripSettings();
        surroundings.newProject = folder / "Project.sorven";
        timeline = surroundings.makeProject();
        scene = test::filmstripScene("Camera");
        otherScene = test::filmstripScene("Other");
        timeline->setScenes({scene, otherScene});
    }

    // The file name has to match the default media of recordedClip, which is how a clip finds this
    // recording in the package's "Media" folder.
    void makeRecording() { test::makeTimedGreyRecording(*timeline->filePathURL() / "Media" / "rec.mp4"); }

    // Start and end are seconds of the recording, kept at 600 ticks a second, so that 28.4 s is
    // exactly 17040 ticks and 28.5 s is 17100. Passing nullopt as media gives a clip without a
    // recording.
    ClipPtr recordedClip(double start, double end, const std::shared_ptr<Scene>& shown,
                         std::optional<std::string> media = "rec.mp4") {
        return std::make_shared<Clip>(shown->id(), false, "Clip", MediaTime::fromSeconds(start, 600),
                                      MediaTime::fromSeconds(end, 600), std::move(media),
                                      std::vector<ClipContainerPtr>{});
    }

    // Without a segmentation of the test's own, every request for a person mask is answered with
    // no mask.
    std::unique_ptr<FilmstripManager> makeManager(FilmstripManager::PersonSegmentation segmentation = nullptr) {
        FilmstripManager::Dependencies dependencies;
        dependencies.personSegmentation =
            segmentation ? std::move(segmentation) : [](const PixelBuffer&) { return std::optional<PixelBuffer>(); };
        return std::make_unique<FilmstripManager>(MainLoop::shared(), CompositorServices::standard(),
                                                  std::move(dependencies));
    }

    // Call this after onMainLoop, which returns only once its body has run; otherwise isIdle could
    // be read before the pass was even asked for.
    void waitUntilIdle(FilmstripManager& manager) {
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return manager.isIdle(); }, filmstripWait));
    }

    static std::vector<double> greys(const Clip& clip) {
        std::vector<double> values;
        for (const auto& image : clip.filmstripImages.get()) values.push_back(test::centreGrey(*image));
        return values;
    }

    test::TempDir folder;
    test::FakeSurroundings surroundings;
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Scene> otherScene;
};

TEST_F(FilmstripManagerTest, EachThumbnailIsTheRecordingAtItsExactTime) {
    makeRecording();
    struct Row {
        double start;
        double end;
        // Recording times of the thumbnails; the recording ends at 100 s.
        std::vector<double> times;
    };
    // A second is 3 points wide and a thumbnail 85, so thumbnails lie 85 / 3 = 28.33 s apart and
    // their number is the width over 85, rounded up: 100 s is 300 points, 3.53 thumbnails, hence
    // 4. The last row is 180 points wide and has room for 3, but the second would show 118.33 s,
    // after the recording's end.
    const std::vector<Row> rows{
        {0, 25, {0}},
        {0, 30, {0, 85.0 / 3}},
        {0, 100, {0, 85.0 / 3, 170.0 / 3, 85}},
        {60, 100, {60, 60 + 85.0 / 3}},
        // Past the recording's end there is no picture, so fewer thumbnails.
        {90, 150, {90}},
    };
    std::vector<ClipPtr> clips;
    for (const auto& row : rows) clips.push_back(recordedClip(row.start, row.end, scene));
    timeline->setClips(clips);

    auto manager = makeManager();
    test::onMainLoop([&] { manager->setupForTimeline(timeline); });
    waitUntilIdle(*manager);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("clip from " + std::to_string(rows[i].start) + " to " + std::to_string(rows[i].end) + " s");
        auto images = clips[i]->filmstripImages.get();
        // Fatal on purpose, as the loop below indexes times by the image's position.
        ASSERT_EQ(images.size(), rows[i].times.size());
        for (std::size_t j = 0; j < images.size(); ++j) {
            // The 1080p recording, at the strip's size on a screen of twice the point density.
            EXPECT_EQ(images[j]->width(), 170);
            // A 16:9 picture 170 pixels wide is 95.6 high, which gives 96.
            EXPECT_EQ(images[j]->height(), 96);
            // The tolerance of 4 tells an exact time from the key frame before it. At 28.33 s the
            // luma is 56.7 and the grey about 47; the key frame at 20 s would give about 28.
            EXPECT_NEAR(test::centreGrey(*images[j]), test::expectedGrey(rows[i].times[j]), 4) << "thumbnail " << j;
        }
    }
}

TEST_F(FilmstripManagerTest, CountsFollowTheClipWidthEvenWithoutARecording) {
    struct Row {
        double seconds;
        // Rounding decides the rows around 85 points. 28.4 s would be 85.2 points and need a
        // second thumbnail, but its width goes down to 84 and one is enough; 28.5 s goes up to 87
        // and needs two.
        std::size_t count;
    };
    // Widths: 6 (raised from 3), 75, 84, 87, 90 and 300 points.
    const std::vector<Row> rows{{1, 1}, {25, 1}, {28.4, 1}, {28.5, 2}, {30, 2}, {100, 4}};
    std::vector<ClipPtr> clips;
    for (const auto& row : rows) clips.push_back(recordedClip(0, row.seconds, scene, std::nullopt));
    // The clip growing in the recording under way keeps its exact width: 0.
    surroundings.startRecording();
    surroundings.advance(0.4);
    // A clip without an end time is the open one. It is not raised to the 6 points that give the 1
    // s clip its thumbnail, so a reload leaves it empty.
    auto open = std::make_shared<Clip>(scene->id(), false, "Open", MediaTime::zero(), std::nullopt, std::nullopt,
                                       std::vector<ClipContainerPtr>{}, surroundings.context);
    clips.push_back(open);
    timeline->setClips(clips);

    auto manager = makeManager();
    test::onMainLoop([&] { manager->setupForTimeline(timeline); });
    waitUntilIdle(*manager);

    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(clips[i]->filmstripImages.get().size(), rows[i].count) << rows[i].seconds << " s";
    EXPECT_TRUE(open->filmstripImages.get().empty());
    // Without a picture the scene is composed on black.
    for (const auto grey : greys(*clips[0])) EXPECT_LT(grey, 3);
}

TEST_F(FilmstripManagerTest, ReloadsTouchOnlyTheChosenClipsAndNeverAmbientOnes) {
    // Marks a clip as untouched. The checks compare pointers, so a reloaded clip differs from it
    // even if the new picture looked the same.
    auto sentinel = std::make_shared<const Image>(*Image::create(2, 2));
    auto ofScene = recordedClip(0, 10, scene, std::nullopt);
    // Shows the other scene while also holding a recording of the first.
    auto ofOther = recordedClip(0, 10, otherScene, std::nullopt);
    ofOther->addRecordedClipContainer(std::make_shared<ClipContainer>(scene->id(), std::nullopt));
    // At 50 s this clip would be 150 points wide and get two thumbnails if it were not ambient, so
    // an empty strip can't be blamed on its length.
    auto ambient =
        std::make_shared<Clip>(scene->id(), true, "Ambient", MediaTime::zero(), MediaTime::fromSeconds(50, 600),
                               std::nullopt, std::vector<ClipContainerPtr>{});
    timeline->setClips({ofScene, ofOther, ambient});
    auto manager = makeManager();
    test::onMainLoop([&] { manager->setupForTimeline(timeline); });
    waitUntilIdle(*manager);
    EXPECT_EQ(ofScene->filmstripImages.get().size(), 1u);
    EXPECT_EQ(ofOther->filmstripImages.get().size(), 1u);
    EXPECT_TRUE(ambient->filmstripImages.get().empty());

    for (auto& clip : {ofScene, ofOther, ambient}) clip->filmstripImages.set({sentinel});
    test::onMainLoop([&] { manager->reloadFilmstripForScenes(scene->id()); });
    waitUntilIdle(*manager);
    EXPECT_NE(ofScene->filmstripImages.get().at(0), sentinel);
    // The scene a clip shows decides whether it is reloaded; the container of the first scene that
    // this clip also holds does not count.
    EXPECT_EQ(ofOther->filmstripImages.get(), std::vector<SceneImages::ImagePtr>{sentinel});
    EXPECT_EQ(ambient->filmstripImages.get(), std::vector<SceneImages::ImagePtr>{sentinel});

    test::onMainLoop([&] { manager->reloadFilmstripForClip(ofOther->id()); });
    waitUntilIdle(*manager);
    EXPECT_NE(ofOther->filmstripImages.get().at(0), sentinel);
    EXPECT_EQ(ambient->filmstripImages.get(), std::vector<SceneImages::ImagePtr>{sentinel});

    // A clip whose scene left the timeline ends up without thumbnails.
    timeline->setScenes({scene});
    // With nullopt no single clip is named, and the pass has to cover both clips that are not
    // ambient: one gets its thumbnail again, the other loses its own.
    test::onMainLoop([&] { manager->reloadFilmstripForClip(std::nullopt); });
    waitUntilIdle(*manager);
    EXPECT_EQ(ofScene->filmstripImages.get().size(), 1u);
    EXPECT_TRUE(ofOther->filmstripImages.get().empty());
    EXPECT_EQ(ambient->filmstripImages.get(), std::vector<SceneImages::ImagePtr>{sentinel});
}

TEST_F(FilmstripManagerTest, MaskedScenesAskForOnePersonMaskPerPicture) {
    makeRecording();
    auto text = std::make_shared<OverlayText>();
    text->update([](OverlayText::Content& content) {
        content.text = "Behind";
        content.isMasked = true;
    });
    scene->setOverlays({text});
    auto clip = recordedClip(0, 100, scene);
    auto unmasked = recordedClip(0, 100, otherScene);
    timeline->setClips({clip, unmasked});
    // Declared before the manager, whose callback refers to it, so it is destroyed after the
    // manager. It is atomic because the callback need not run on the test's thread.
    std::atomic<int> requests{0};
    auto manager = makeManager([&](const PixelBuffer& picture) -> std::optional<PixelBuffer> {
        ++requests;
        // The mask has the picture's own size, with one half-float component per pixel.
        return PixelBuffer::create(PixelFormat::oneComponent16Half, picture.width(), picture.height());
    });
    test::onMainLoop([&] { manager->setupForTimeline(timeline); });
    waitUntilIdle(*manager);
    EXPECT_EQ(clip->filmstripImages.get().size(), 4u);
    EXPECT_EQ(unmasked->filmstripImages.get().size(), 4u);
    // Both clips are 100 s long and get 4 thumbnails, but only the one under the masked text may
    // ask. A count of 8 would mean that the unmasked scene asked too.
    EXPECT_EQ(requests.load(), 4);
}

TEST_F(FilmstripManagerTest, AReloadDuringAReloadEndsWithOneSetOfThumbnails) {
    makeRecording();
    auto clip = recordedClip(0, 100, scene);
    timeline->setClips({clip});
    auto manager = makeManager();
    test::onMainLoop([&] { manager->setupForTimeline(timeline); });
    // The first pass has handed over a thumbnail and has more on their way.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !clip->filmstripImages.get().empty(); }, filmstripWait));
    // Both reloads are asked for in one body, so nothing else posted to the main loop can run
    // between them: the second meets the first before it has handed anything over there.
    test::onMainLoop([&] {
        manager->reloadFilmstripForClip(clip->id());
        manager->reloadFilmstripForClip(clip->id());
    });
    waitUntilIdle(*manager);

    auto values = greys(*clip);
    // A thumbnail left over from a replaced pass would push the count above 4.
    ASSERT_EQ(values.size(), 4u);
    const std::vector<double> times{0, 85.0 / 3, 170.0 / 3, 85};
    // Checking each position also proves the order: the greys have to rise from 0 over about 47
    // and 113 to 179.
    for (std::size_t j = 0; j < times.size(); ++j) EXPECT_NEAR(values[j], test::expectedGrey(times[j]), 4) << j;
}

}  // namespace
}  // namespace sorven
