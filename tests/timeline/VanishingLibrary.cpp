// A library disk that goes away while a project is open (its mount ends, in
// a mount table of the test's own): saving never makes the package or the
// library folder again on whatever is underneath, fails with words the user
// is shown, keeps the project as it is in memory, and once the disk is back
// the next save writes it there. A new project still makes its package, and
// none is made in a bare mount point. A file or a looping link in the
// library's place is named for what it is.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <functional>

#include "kit/platform/MainLoop.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/TimelineManager.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

bool pump(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 60s); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The disk's contents live in `backing`; the disk is there while they are
// mounted on `mountPoint`, as a removable disk is where the desktop mounts it.
struct RemovableDisk {
    RemovableDisk(fs::path backing, fs::path mountPoint)
        : backing(std::move(backing)), mountPoint(std::move(mountPoint)) {
        fs::create_directories(this->backing);
        fs::create_directories(this->mountPoint);
    }
    ~RemovableDisk() {
        if (attached) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    bool attach() { return attached = ::mount(backing.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0; }
    bool detach() { return !(attached = ::umount2(mountPoint.c_str(), MNT_DETACH) != 0); }

    fs::path backing, mountPoint;
    bool attached = false;
};

TEST(VanishingLibraryTest, ASaveAfterTheDiskWentAwayFailsAndMakesNothingThenWritesOnceItIsBack) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root, config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
    test::configureConstantsForTests();
    RemovableDisk disk(root / "backing", root / "media" / "disk");
    ASSERT_TRUE(disk.attach());
    const fs::path library = disk.mountPoint / "library";
    fs::create_directories(library);
    auto environment = ProjectContext::standalone();
    int made = 0;
    environment->newProjectURL = [&] { return library / ("Project" + std::to_string(++made) + ".sorven"); };

    TimelineManager::Dependencies dependencies;
    dependencies.context = environment;
    auto timelines = std::make_unique<TimelineManager>(std::move(dependencies), MainLoop::shared());
    TimelineManager& manager = *timelines;
    const auto save = [&] {
        std::optional<std::error_code> result;
        manager.saveCurrentTimeline([&](std::error_code error) { result = error; });
        EXPECT_TRUE(pump([&] { return result.has_value(); }));
        return result.value_or(std::make_error_code(std::errc::timed_out));
    };
    const auto project = manager.currentTimeline();
    const fs::path package = *project->filePathURL();
    ASSERT_FALSE(save()) << "a new project's first save makes its package";
    ASSERT_TRUE(fs::exists(package / "proj.data"));

    ASSERT_TRUE(disk.detach());
    ASSERT_FALSE(fs::exists(library));
    project->scenes().front()->setTitle("Edited while the disk was gone");
    const auto failed = save();
    EXPECT_EQ(failed, make_error_code(ProjectSaveError::packageGone)) << failed.message();
    EXPECT_EQ(manager.lastSaveError(), failed) << "what the main window shows";
    EXPECT_NE(failed.message().find("no longer there"), std::string::npos) << failed.message();
    EXPECT_TRUE(fs::is_empty(disk.mountPoint)) << "nothing was made on the disk underneath";
    // Nor does a picture added meanwhile make the package again.
    std::ofstream(root / "logo.png") << "not really a picture";
    const auto copied = project->copyImageToMedia(root / "logo.png");
    ASSERT_TRUE(std::holds_alternative<std::error_code>(copied));
    EXPECT_EQ(std::get<std::error_code>(copied), make_error_code(ProjectSaveError::packageGone));
    EXPECT_TRUE(fs::is_empty(disk.mountPoint));
    // A brand-new project cannot make its package in a library that is gone.
    auto fresh = Timeline::make(environment);
    EXPECT_EQ(ProjectFileWriter::save(*fresh), make_error_code(ProjectSaveError::libraryGone));
    EXPECT_TRUE(fs::is_empty(disk.mountPoint));
    EXPECT_EQ(project->scenes().front()->title(), "Edited while the disk was gone") << "kept in memory";

    // The disk is back: the next save writes what was kept, where it was.
    ASSERT_TRUE(disk.attach());
    ASSERT_FALSE(save());
    EXPECT_NE(readFile(package / "proj.data").find("Edited while the disk was gone"), std::string::npos);
    EXPECT_FALSE(manager.lastSaveError());
    EXPECT_FALSE(ProjectFileWriter::save(*fresh)) << "and a new project makes its package";
    EXPECT_TRUE(fs::exists(*fresh->filePathURL() / "proj.data"));

    timelines.reset();
    MainLoop::shared().runFor(50ms);
}

// The library's folder is the mount point itself: once the disk is gone
// the folder is still there, bare, on the disk underneath. The library
// knows it is not the folder it made, and a new project's first save, by
// the road the application takes and by the project writer, makes nothing
// in it.
TEST(VanishingLibraryTest, ANewProjectIsNotMadeInTheBareMountPointTheLibraryDiskLeaves) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root, config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
    test::configureConstantsForTests();
    const fs::path library = root / "library";
    test::ScratchMount disk(library, "16m");
    ASSERT_EQ(disk.error(), "");
    auto media = std::make_shared<MediaLibrary>([&] { return library; });
    auto environment = ProjectContext::standalone(media);
    auto before = Timeline::make(environment);
    ASSERT_FALSE(ProjectFileWriter::save(*before)) << "made on the disk while it is there";
    ASSERT_EQ(::umount2(library.c_str(), MNT_DETACH), 0);
    ASSERT_TRUE(fs::is_empty(library));

    TimelineManager::Dependencies dependencies;
    dependencies.context = environment;
    auto timelines = std::make_unique<TimelineManager>(std::move(dependencies), MainLoop::shared());
    std::optional<std::error_code> saved;
    timelines->saveCurrentTimeline([&](std::error_code error) { saved = error; });
    ASSERT_TRUE(pump([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, make_error_code(ProjectSaveError::libraryGone)) << saved->message();
    EXPECT_EQ(ProjectFileWriter::save(*Timeline::make(environment)), make_error_code(ProjectSaveError::libraryGone));
    EXPECT_TRUE(fs::is_empty(library)) << "a project was made on the disk underneath";

    timelines.reset();
    MainLoop::shared().runFor(50ms);
}

// Something that is no folder where the library lies is said for what it
// is, by a new project's save and by a later one, never taken for a disk
// that went away.
TEST(VanishingLibraryTest, AFileOrALoopingLinkInTheLibrarysPlaceIsSaidForWhatItIs) {
    test::TempDir root;
    const fs::path library = root / "library";
    struct Occupant {
        const char* name;
        std::function<void()> make;
        LibraryError said;
    };
    const std::vector<Occupant> occupants{
        {"a file", [&] { std::ofstream(library) << "not a folder"; }, LibraryError::notAFolder},
        {"a looping link", [&] { fs::create_symlink(library.filename(), library); }, LibraryError::linkLoop},
    };
    for (const auto& occupant : occupants) {
        fs::remove(library);
        occupant.make();
        for (const auto missing : {ProjectFileWriter::MissingPackage::make, ProjectFileWriter::MissingPackage::fail}) {
            SCOPED_TRACE(std::string(occupant.name) + (missing == ProjectFileWriter::MissingPackage::make
                                                           ? ", a new project"
                                                           : ", a saved project"));
            const auto error = ProjectFileWriter::write(library / "Project.sorven", "{}", missing);
            EXPECT_EQ(error, make_error_code(occupant.said)) << error.message();
            EXPECT_EQ(error.message().find("no longer there"), std::string::npos) << error.message();
        }
    }
}

}  // namespace
}  // namespace sorven
