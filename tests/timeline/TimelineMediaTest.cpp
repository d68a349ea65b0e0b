// The package's folder and its "Media": following a package moved while
// open (on the main loop), copying pictures in, removing the unused ones,
// emptying the clips, default scenes and the camera fallback.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "TimelineTestSupport.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/media/Image.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/DefaultSceneSources.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "support/PeakResident.h"

namespace sorven {
namespace {

using test::writeFile;

// Works on a project package in a temporary folder and checks that the timeline's paths, scenes
// and overlays stay in step with the files in it. The set-up saves the package once, so tests can
// place files in its "Media" folder, load it or move it. Overlays made by the helpers carry just a
// file name; their pictures appear when a saved project is loaded, which is why several tests save
// first and then look at the loaded timeline. Effects of a moved folder or a started camera
// session arrive while the main loop runs.
std::shared_ptr<OverlayImage> namedImage(const std::string& name) {
    OverlayImage::Content content;
    content.imageName = name;
    return std::make_shared<OverlayImage>(makeUuidBytes(), content);
}

// The overlays are in the order of the names, which lets tests address them by index.
std::shared_ptr<Scene> sceneWithImages(const std::string& title, std::vector<std::string> names) {
    auto scene = Scene::make(title);
    Scene::OverlayList overlays;
    for (auto& name : names) overlays.push_back(namedImage(name));
    scene->setOverlays(overlays);
    return scene;
}

class TimelineMedia : public ::testing::Test {
protected:
    void SetUp() override {
        surroundings.newProject = dir / "Old.sorven";
        timeline = surroundings.makeProject();
        // Saved right away because the tests need a package on disk: one that was never written
        // could be neither loaded nor renamed.
        ASSERT_FALSE(ProjectFileWriter::save(*timeline));
    }

    // Saves the project and loads it from the same path as a second, independent timeline; the
    // first one stays open. If loading gives an error instead of a project, std::get throws and
    // the test fails.
    std::shared_ptr<Timeline> reopen() {
        EXPECT_FALSE(ProjectFileWriter::save(*timeline));
        return std::get<std::shared_ptr<Timeline>>(surroundings.load(*timeline->filePathURL()));
    }

    test::TempDir dir;
    test::FakeSurroundings surroundings;
    std::shared_ptr<Timeline> timeline;
};

TEST_F(TimelineMedia, AMovedPackageIsFollowedOnTheMainLoop) {
    // A real picture, so that reloading shows on the overlay.
    auto scene = sceneWithImages("Pictures", {"logo.png"});
    // The overlay names "logo.png" before that file exists, so it has no picture yet. The picture
    // copied below is renamed to match.
    timeline->setScenes({scene});
    timeline->setCurrentScene(scene);
    auto source = dir / "picture.png";
    {
        // 1x1 opaque PNG.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
            0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
            0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    }
    auto copied = timeline->copyImageToMedia(source);
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(copied));
    std::filesystem::rename(std::get<std::filesystem::path>(copied), dir / "Old.sorven" / "Media" / "logo.png");
    // Loading is what reads the picture, so the following checks use this timeline and not the
    // fixture's.
    auto open = reopen();
    auto overlay = open->currentScene()->overlaysOf<OverlayImage>()[0];
    ASSERT_NE(overlay->image(), nullptr);

    std::vector<std::thread::id> announcedOn;
    std::vector<std::optional<std::filesystem::path>> announced;
    // Keeps the thread along with each announced path, since a path announced from a watching
    // thread would look just as right by its value.
    auto subscription = open->filePathURLPublisher().sink([&](const std::optional<std::filesystem::path>& url) {
        announcedOn.push_back(std::this_thread::get_id());
        announced.push_back(url);
    });
    // Cleared so that a picture found after the move must have been read again.
    overlay->setImage(nullptr);

    // Renamed behind the timeline's back, as a file manager would do it; nothing tells the
    // timeline directly.
    std::filesystem::rename(dir / "Old.sorven", dir / "New.sorven");
    const auto moved = dir / "New.sorven";
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return open->filePathURL() == moved; }, std::chrono::seconds(1)));
    EXPECT_EQ(open->mediaPathURL(), moved / "Media");
    // Paths of pictures are derived from the current package folder, so they follow the move while
    // the stored name stays "logo.png".
    EXPECT_EQ(open->imageURL(*overlay), moved / "Media" / "logo.png");
    EXPECT_NE(overlay->image(), nullptr) << "pictures are read again from the new place";
    ASSERT_EQ(announced.back(), moved);
    for (auto id : announcedOn) EXPECT_EQ(id, std::this_thread::get_id()) << "announced on the main loop only";

    // And again: the new folder is watched in turn.
    std::filesystem::rename(moved, dir / "Again.sorven");
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return open->filePathURL() == dir / "Again.sorven"; },
                                            std::chrono::seconds(1)));
}

// A package may come from anywhere: a picture announcing 16384x16384 pixels
// (a 33 KB file) is refused before it is decoded, and a large one is never
// held larger than a layer shows it.
TEST_F(TimelineMedia, PicturesOfAPackageAreBoundedAndReadNoLargerThanALayerShows) {
    auto scene = sceneWithImages("Pictures", {"huge.png", "large.png"});
    timeline->setScenes({scene});
    timeline->setCurrentScene(scene);
    const auto media = dir / "Old.sorven" / "Media";
    std::filesystem::create_directories(media);
    // Writes the PNG chunks by hand: length, tag, data and checksum, with a zero filter byte
    // before each row. The huge picture has one bit per pixel, so a row takes 16384 / 8 = 2048
    // bytes, and rows of zeros compress to very little.
    const std::string script =
        "import struct, sys, zlib\n"
        "def png(path, width, height, depth, kind, row):\n"
        "    def chunk(tag, data):\n"
        "        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))\n"
        "    raw = b''.join(b'\\0' + row(y) for y in range(height))\n"
        "    with open(path, 'wb') as f:\n"
        "        f.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, "
        "kind, "
        "0, 0, 0))\n"
        "                + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))\n"
        "png(sys.argv[1] + '/huge.png', 16384, 16384, 1, 0, lambda y: bytes(2048))\n"
        "png(sys.argv[1] + '/large.png', 3840, 2160, 8, 2, lambda y: bytes([y % 256, 90, 200]) * 3840)\n";
    writeFile(dir / "pictures.py", script);
    ASSERT_EQ(
        std::system((std::string(SORVEN_PYTHON3) + " '" + (dir / "pictures.py").string() + "' '" + media.string() + "'")
                        .c_str()),
        0);
    ASSERT_FALSE(ProjectFileWriter::save(*timeline));

    // Measuring begins after the pictures are made and the project is saved, so that just the
    // loading counts.
    const test::PeakResidentGrowth growth;
    auto open = std::get<std::shared_ptr<Timeline>>(surroundings.load(dir / "Old.sorven"));
    const auto overlays = open->currentScene()->overlaysOf<OverlayImage>();
    ASSERT_EQ(overlays.size(), 2u);
    // The refused picture leaves an overlay without an image; the project and its other overlay
    // still load.
    EXPECT_EQ(overlays[0]->image(), nullptr) << "beyond the bounds of a picture from outside";
    ASSERT_NE(overlays[1]->image(), nullptr);
    // Half of 3840x2160 in both directions. At four bytes per pixel that is about 8 MiB, well
    // within the limit checked below.
    EXPECT_EQ(overlays[1]->image()->size(), (Size<std::int64_t>{1920, 1080}));
    // The script gives this channel the value 200 in every pixel, so scaling must not change it,
    // whereas the first channel varies from row to row.
    EXPECT_EQ(overlays[1]->image()->pixel(10, 539)[2], 200);
    // The huge picture would take 1 GiB, the large one 32 MiB in full.
    EXPECT_LT(growth.mebibytes(), 24 + test::PeakResidentGrowth::sanitizerRoomMiB);
}

TEST_F(TimelineMedia, TheSetUpScenesInvitationShowsItsPictureAgainOnceReopened) {
    DefaultSceneSources sources;
    // The same resource that a reopened project falls back to, so the sizes can be compared later.
    sources.placeholderPicture = CoreResources::image(std::string(invitationPictureName));
    ASSERT_TRUE(sources.placeholderPicture) << "the core resources hold the invitation";
    const auto scene = Scene::defaultScenes(sources).front();
    // A named picture whose file is missing is not the invitation.
    scene->appendOverlay(namedImage("gone.png"));
    timeline->setScenes({scene});
    timeline->setCurrentScene(scene);
    // Taken before the project is saved, as the measure for what the reopened scene should show.
    const auto shown = scene->overlaysOf<OverlayImage>().front()->image();
    ASSERT_TRUE(shown);

    // The two layers separate the cases: without a stored name the invitation comes back, while a
    // name whose file is missing stays without a picture. Otherwise a lost picture would be passed
    // off as the invitation.
    const auto layers = reopen()->scenes().front()->overlaysOf<OverlayImage>();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_FALSE(layers[0]->content().imageName) << "stored as it was, without a picture";
    ASSERT_TRUE(layers[0]->image()) << "the set-up scene would turn black";
    EXPECT_EQ(layers[0]->image()->width(), shown->width());
    EXPECT_EQ(layers[0]->image()->height(), shown->height());
    EXPECT_FALSE(layers[1]->image());
}

TEST_F(TimelineMedia, CopiedPicturesGetFreeNames) {
    writeFile(dir / "logo.png", "picture");
    std::vector<std::string> names;
    // The same source is copied three times: the first copy keeps its name, and later ones get a
    // number before the extension instead of overwriting it.
    for (int i = 0; i < 3; ++i) {
        auto copied = timeline->copyImageToMedia(dir / "logo.png");
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(copied));
        names.push_back(std::get<std::filesystem::path>(copied).filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"logo.png", "logo_001.png", "logo_002.png"}));
    // A source that does not exist comes back as an error code in the result, not as an exception.
    auto missing = timeline->copyImageToMedia(dir / "missing.png");
    EXPECT_TRUE(std::holds_alternative<std::error_code>(missing));
}

TEST_F(TimelineMedia, UnusedPicturesLeaveUnlessAnotherSceneOrTheNewSetUsesThem) {
    for (const char* name : {"old.png", "shared.png", "kept.png", "sub/deep.png"})
        writeFile(dir / "Old.sorven" / "Media" / name, "picture");
    // The current scene still holds all four names when the clean-up runs; the set passed to it
    // stands for what the scene will use next.
    auto current = sceneWithImages("Current", {"old.png", "shared.png", "kept.png", "sub/deep.png"});
    auto other = sceneWithImages("Other", {"shared.png"});
    timeline->setScenes({current, other});
    timeline->setCurrentScene(current);
    // The overlay passed here is a new object, so "kept.png" is recognised by its name.
    // "shared.png" survives because the other scene uses it, and the remaining two have no user
    // left.
    timeline->deleteUnusedOverlayImages({namedImage("kept.png")});
    const auto media = dir / "Old.sorven" / "Media";
    EXPECT_FALSE(std::filesystem::exists(media / "old.png"));
    // Pictures in subfolders of "Media" are cleaned up as well.
    EXPECT_FALSE(std::filesystem::exists(media / "sub" / "deep.png"));
    EXPECT_TRUE(std::filesystem::exists(media / "shared.png"));
    EXPECT_TRUE(std::filesystem::exists(media / "kept.png"));
}

TEST_F(TimelineMedia, DeletingAllClipsWithoutRecordingsKeepsTheFilesAndStartsAnAmbientClip) {
    writeFile(dir / "Old.sorven" / "Media" / "c1.mp4", "movie");
    auto scene = timeline->currentScene();
    surroundings.startRecording();
    timeline->setClips({});
    timeline->addRecordedClip(scene);
    // Ties the movie to the clip, so deleting the clip takes away its only user. With false passed
    // below, the file must stay all the same.
    timeline->clips()[0]->addRecordedClipContainer(std::make_shared<ClipContainer>(scene->id(), "c1.mp4"));
    surroundings.status = RecordingStatus::ended;
    timeline->deleteAllClips(false);
    EXPECT_TRUE(std::filesystem::exists(dir / "Old.sorven" / "Media" / "c1.mp4"));
    // The list does not stay empty: one open ambient clip takes the place of the deleted ones.
    ASSERT_EQ(timeline->clips().size(), 1u);
    EXPECT_TRUE(timeline->clips()[0]->isAmbient());
    EXPECT_FALSE(timeline->clips()[0]->endTime);
}

TEST_F(TimelineMedia, DefaultScenesReplaceTheScenesAndBecomeCurrent) {
    // The title of the default scene that the surroundings supply, chosen to tell it from the
    // scene the project began with.
    surroundings.defaultTitle = "Fresh";
    timeline->resetToDefaultScenes();
    ASSERT_EQ(timeline->scenes().size(), 1u);
    EXPECT_EQ(timeline->currentScene()->title(), "Fresh");
    EXPECT_EQ(timeline->clips().back()->title, "Fresh") << "the ambient log follows the scene change";
}

TEST_F(TimelineMedia, CamerasNeverSeenHereFallBackToTheBestLocalCameraOrTheFirstPhone) {
    auto device = [](const char* id, const char* name) { return std::make_shared<const VideoCaptureDevice>(id, name); };
    // The first device is the program's own virtual camera, which must not be chosen as a
    // fallback; the expected choice below is made from the two USB cameras alone.
    surroundings.devices = {device("76E705AB-8B95-4A3C-AB25-F4C3E612D12C", "Our virtual camera"),
                            device("usb-2", "Some camera"), device("usb-1", "HD Webcam")};
    // Only this camera counts as seen here, although it is not among the connected devices. Being
    // in the history is enough to keep it.
    surroundings.history = {"seen-camera"};
    auto known = std::make_shared<OverlayCamera>(Camera::avCamera("seen-camera"));
    auto seen = Scene::make("Seen");
    seen->setBaseLayer(Scene::Layer::camera(known));
    auto foreign = Scene::make("Foreign");
    foreign->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera("elsewhere"))));
    auto placeholder = Scene::make("Placeholder");
    placeholder->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    auto screen = Scene::make("Screen");
    auto screenLayer = std::make_shared<OverlayScreen>();
    screen->setBaseLayer(Scene::Layer::screen(screenLayer));
    auto empty = Scene::make("Empty");
    // A camera layer with no camera set at all, unlike the placeholder above, which holds the
    // special "no camera" value.
    empty->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    timeline->setScenes({seen, foreign, placeholder, screen, empty});

    timeline->switchToFallbackCamerasIfNeeded();
    EXPECT_EQ(*seen->baseLayer()->cameraLayer(), known) << "the same layer object";
    // Asks the program's own ranking instead of naming a winner, so the test holds if the
    // priorities change.
    const auto best = Camera::highestPriority({Camera::avCamera("usb-2"), Camera::avCamera("usb-1")});
    EXPECT_EQ((*foreign->baseLayer()->cameraLayer())->camera()->id(), best->id());
    EXPECT_EQ((*foreign->baseLayer()->cameraLayer())->captureDevice(), nullptr);
    EXPECT_EQ((*placeholder->baseLayer()->cameraLayer())->camera()->id(), best->id())
        << "special cameras stay only when the history holds them";
    EXPECT_EQ(*screen->baseLayer()->screenLayer(), screenLayer);
    // A layer that never had a camera is not given one.
    EXPECT_FALSE((*empty->baseLayer()->cameraLayer())->camera());
    // Two scenes changed cameras, yet a single session start is expected, and it arrives through
    // the main loop.
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return surroundings.sessionStarts == 1; }, std::chrono::seconds(5)));

    // With only the virtual camera left there is no local candidate, and the emptied history makes
    // even the formerly known camera a foreign one.
    surroundings.devices = {device("76E705AB-8B95-4A3C-AB25-F4C3E612D12C", "Our virtual camera")};
    surroundings.history = {};
    timeline->switchToFallbackCamerasIfNeeded();
    EXPECT_EQ((*seen->baseLayer()->cameraLayer())->camera()->kind(), Camera::Kind::firstAvailableNetworkCamera);
}

}  // namespace
}  // namespace sorven
