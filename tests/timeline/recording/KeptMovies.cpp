// Where a movie goes when the library's disk is unmounted lazily while it
// is recorded, and the folder meant to keep it refuses: a folder that is a
// file, one on a full disk, a data folder on the disk that went away. The
// next place takes the movie, whole and playable; nothing is left empty or
// in part under a name, nothing is made on the bare mount point, and when
// no place takes it the failure says why for each. Below that, the two
// pieces it stands on: a new file that is whole or absent, and the places'
// checks. The binary takes a mount table of its own (root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kit/platform/MainLoop.h"
#include "kit/platform/WriteAll.h"
#include "kit/timeline/KeepingPlaces.h"
#include "kit/timeline/NewFile.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/support/PrivateMounts.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

bool pump(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 60s); }

// Writes until the disk refuses.
void fillDisk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 * 1024, '\0');
    for (std::size_t size = chunk.size(); size > 0; size /= 2)
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

// Every entry below `folder`, links not followed.
std::vector<fs::path> everything(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    return found;
}

TEST(NewFileTest, AFileIsWholeUnderItsNameOrAbsentAndNeverReplacesAnother) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    test::ScratchMount disk(root / "small", "256k");
    ASSERT_EQ(disk.error(), "");
    const std::string big(1024 * 1024, 'x');
    const auto fill = [&](int fd) { return writeAll(fd, big); };

    // Part of it fits: nothing is left, under its name or any other.
    EXPECT_EQ(writeNewFile(root / "small" / "movie.mp4", fill), std::errc::no_space_on_device);
    EXPECT_TRUE(everything(root / "small").empty());
    // What `fill` says fails the file alike.
    EXPECT_EQ(writeNewFile(root / "small" / "movie.mp4",
                           [](int fd) {
                               (void)writeAll(fd, "half");
                               return std::make_error_code(std::errc::io_error);
                           }),
              std::errc::io_error);
    EXPECT_TRUE(everything(root / "small").empty());

    // A copy that fits is whole; one onto a taken name leaves that file as it was.
    std::ofstream(root / "source") << "the movie";
    ASSERT_FALSE(copyToNewFile(root / "source", root / "small" / "movie.mp4"));
    EXPECT_EQ(test::readFile(root / "small" / "movie.mp4"), "the movie");
    std::ofstream(root / "other") << "another movie";
    EXPECT_EQ(copyToNewFile(root / "other", root / "small" / "movie.mp4"), std::errc::file_exists);
    EXPECT_EQ(test::readFile(root / "small" / "movie.mp4"), "the movie");
    EXPECT_EQ(everything(root / "small").size(), 1u);
}

TEST(KeepingPlacesTest, EachRefusalIsSaidForWhatItIsAndNothingIsMadeByLooking) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    fs::create_directories(root / "data");
    std::ofstream(root / "data" / "file") << "not a folder";
    test::ScratchMount full(root / "full", "64k");
    ASSERT_EQ(full.error(), "");
    fillDisk(root / "full" / "filler");
    test::ScratchMount readOnly(root / "readonly", "64k");
    ASSERT_EQ(readOnly.error(), "");
    ASSERT_TRUE(readOnly.setReadOnly(true));
    fs::create_directories(root / "shared" / "sorven-12345");
    ASSERT_EQ(::chown((root / "shared" / "sorven-12345").c_str(), 12345, 12345), 0);
    fs::create_directories(root / "shared" / "open");
    fs::permissions(root / "shared" / "open", fs::perms::all);
    fs::create_directories(root / "bare" / "data");
    const std::vector<VanishedPlace> vanished{{root / "bare", std::nullopt}};

    const struct {
        const char* what;
        KeepingPlace place;
        std::uintmax_t bytes;
        std::error_code refused;
    } cases[] = {
        {"a sound place", {root / "data" / "sorven" / "Kept", root / "data"}, 0, {}},
        {"a file in the folder's place",
         {root / "data" / "file" / "Kept", root / "data"},
         0,
         std::make_error_code(std::errc::not_a_directory)},
        {"a base that is gone",
         {root / "gone" / "sorven" / "Kept", root / "gone"},
         0,
         make_error_code(KeepingError::baseMissing)},
        {"a full disk",
         {root / "full" / "Kept", root / "full"},
         100'000,
         std::make_error_code(std::errc::no_space_on_device)},
        {"a read-only disk",
         {root / "readonly" / "Kept", root / "readonly"},
         0,
         std::make_error_code(std::errc::read_only_file_system)},
        {"another user's folder in a shared one",
         {root / "shared" / "sorven-12345" / "Kept", root / "shared", true},
         0,
         make_error_code(KeepingError::notOwnFolder)},
        {"a folder every user may write in a shared one",
         {root / "shared" / "open" / "Kept", root / "shared", true},
         0,
         make_error_code(KeepingError::notOwnFolder)},
        {"below where a disk went",
         {root / "bare" / "data" / "Kept", root / "bare" / "data"},
         0,
         make_error_code(KeepingError::onVanishedDisk)},
        {"the bare mount point itself",
         {root / "bare" / "Kept", root / "bare"},
         0,
         make_error_code(KeepingError::onVanishedDisk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keepingRefusal(c.place, vanished, c.bytes), c.refused) << keepingRefusal(c.place, vanished).message();
        const auto ready = readyKeepingFolder(c.place, vanished);
        if (c.refused && c.refused != std::errc::no_space_on_device) {
            EXPECT_FALSE(ready);
            EXPECT_FALSE(fs::exists(c.place.folder));
        }
    }
    EXPECT_TRUE(fs::is_empty(root / "bare" / "data"));

    // A disk's mount, noted while it is there, tells where it went.
    test::ScratchMount disk(root / "disk", "64k");
    ASSERT_EQ(disk.error(), "");
    fs::create_directories(root / "disk" / "library" / "Proj.sorven");
    const auto mount = DiskMount::of(root / "disk" / "library" / "Proj.sorven" / "Media");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->root, fs::canonical(root / "disk"));
    EXPECT_TRUE(mount->there());
    ASSERT_EQ(::umount2((root / "disk").c_str(), MNT_DETACH), 0);
    EXPECT_FALSE(mount->there());
    const KeepingPlace onTheBareMountPoint{root / "disk" / "sorven" / "Kept", root / "disk"};
    EXPECT_EQ(keepingRefusal(onTheBareMountPoint, {mount->vanished()}), KeepingError::onVanishedDisk);

    // A place made in a shared folder is this user's alone.
    const KeepingPlace shared{root / "shared" / "sorven-mine" / "Kept", root / "shared", true};
    ASSERT_TRUE(readyKeepingFolder(shared, {}));
    EXPECT_EQ(fs::status(root / "shared" / "sorven-mine").permissions() & fs::perms::all, fs::perms::owner_all);
}

// A recording manager over a library on a disk of the test's own, its
// movies kept in the places given.
struct Rig {
    Rig(const fs::path& library, std::vector<KeepingPlace> places)
        : processing(library / ".processing"),
          recordings(MainLoop::shared(), HostClock::shared(), dependencies(processing, std::move(places))) {
        recordings.setFeeds(
            {raw.eraseToAnyPublisher(), network.eraseToAnyPublisher(), microphone.eraseToAnyPublisher()});
        environment->newProjectURL = [library] { return library / "Proj.sorven"; };
        recordings.answerFor(*environment);
        listen = recordings.destinationLostPublisher().sink([this](const fs::path& folder) {
            std::lock_guard lock(toldMutex);
            told.push_back(folder);
        });
    }

    static RecordingManager::Dependencies dependencies(const fs::path& processing, std::vector<KeepingPlace> places) {
        RecordingManager::Dependencies dependencies;
        dependencies.recorderOptions.temporaryFile = [processing] { return processing / "2026-01-01.mp4"; };
        dependencies.recorderOptions.keepPlaces = std::move(places);
        dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
        return dependencies;
    }

    std::optional<fs::path> toldFolder() {
        std::lock_guard lock(toldMutex);
        if (told.empty()) return std::nullopt;
        return told.front();
    }

    // Records the phone's pictures, the disk at `mountPoint` unmounted
    // lazily after the first second; stops once the loss is told.
    std::shared_ptr<Timeline> recordAcrossTheLoss(const fs::path& mountPoint) {
        auto project = Timeline::make(environment);
        project->setScenes({test::cameraScene(test::phone("PHONE-1"))});
        EXPECT_FALSE(ProjectFileWriter::save(*project));
        recordings.startRecording(project);
        EXPECT_TRUE(pump([&] { return recordings.recordingStatus() == RecordingStatus::started; }));
        const auto start = *recordings.startTime();
        const auto send = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                network.send(std::make_pair(
                    std::string("PHONE-1"),
                    test::picture(640, 360, static_cast<std::uint8_t>(i * 9), start + MediaTime::make(i, 30))));
                EXPECT_TRUE(pump([&] { return recordings.recorder("PHONE-1")->pictureCounts().offered > i; }));
            }
        };
        send(0, 30);
        EXPECT_TRUE(pump([&] { return fs::exists(processing / "2026-01-01.mp4"); }));
        EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
        send(30, 75);
        EXPECT_TRUE(pump([&] { return toldFolder().has_value(); })) << "the loss was not told while recording";
        recordings.stopRecording();
        EXPECT_TRUE(pump([&] { return recordings.recordingStatus() == RecordingStatus::ended; }));
        return project;
    }

    fs::path processing;
    RecordingManager recordings;
    PassthroughSubject<RecordingFeeds::SourceFrame> raw, network;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    std::shared_ptr<ProjectContext> environment = ProjectContext::standalone();
    std::mutex toldMutex;
    std::vector<fs::path> told;
    Cancellable listen;
};

// The places as the application orders them, below the test's folder: the
// data folder's, the home's, and a private one in a shared temporary folder.
struct Places {
    Places(const fs::path& root, fs::path data) : data(std::move(data)), home(root / "home") {
        fs::create_directories(this->data);
        fs::create_directories(home);
        fs::create_directories(root / "tmp");
        list = {{this->data / "sorven" / "Kept recordings", this->data},
                {home / "Sorven kept recordings", home},
                {root / "tmp" / ("sorven-" + std::to_string(::geteuid())) / "Kept recordings", root / "tmp", true}};
    }
    fs::path data, home;
    std::vector<KeepingPlace> list;
};

TEST(KeptMovieTest, WhenTheKeptFolderRefusesTheNextPlaceTakesTheWholeMovie) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::configureConstantsForTests();
    const struct {
        const char* what;
        // Sets up the first place to refuse; the data folder lies on the
        // library's disk when `dataOnTheDisk`.
        bool dataOnTheDisk;
        std::function<std::unique_ptr<test::ScratchMount>(const fs::path& kept)> refuse;
        std::error_code why;
    } cases[] = {
        {"Kept recordings a file", false,
         [](const fs::path& kept) {
             fs::create_directories(kept.parent_path());
             std::ofstream(kept) << "not a folder";
             return nullptr;
         },
         std::make_error_code(std::errc::not_a_directory)},
        {"Kept recordings on a full disk", false,
         [](const fs::path& kept) {
             auto disk = std::make_unique<test::ScratchMount>(kept, "128k");
             fillDisk(kept / "filler");
             return disk;
         },
         std::make_error_code(std::errc::no_space_on_device)},
        {"the data folder on the disk that went away", true, [](const fs::path&) { return nullptr; },
         make_error_code(KeepingError::onVanishedDisk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root;
        const fs::path mountPoint = root / "disk";
        auto disk = std::make_unique<test::ScratchMount>(mountPoint, "64m");
        ASSERT_EQ(disk->error(), "");
        const fs::path library = mountPoint / "co.sorven.library";
        fs::create_directories(library / ".processing");
        Places places(root.path(), c.dataOnTheDisk ? mountPoint : root / "data");
        const auto keep = c.refuse(places.list[0].folder);

        Rig rig(library, places.list);
        const auto project = rig.recordAcrossTheLoss(mountPoint);
        const fs::path home = places.list[1].folder;
        // The loss was told with the place that takes the movie, and why
        // the first would not.
        EXPECT_EQ(rig.toldFolder(), home);
        const auto outlook = rig.recordings.lastKeepOutlook();
        ASSERT_TRUE(outlook);
        ASSERT_EQ(outlook->refused.size(), 1u);
        EXPECT_EQ(outlook->refused[0].why, c.why) << outlook->refused[0].why.message();

        EXPECT_EQ(rig.recordings.lastFailure(), make_error_code(RecorderError::destinationGone));
        const auto reports = rig.recordings.lastKeepReports();
        ASSERT_EQ(reports.size(), 1u);
        const auto& report = reports[0];
        ASSERT_TRUE(report.keptAs);
        EXPECT_EQ(*report.keptAs, home / "Proj cPHONE-1.mp4");
        ASSERT_EQ(report.refused.size(), 1u);
        EXPECT_EQ(report.refused[0].folder, places.list[0].folder);
        EXPECT_EQ(report.refused[0].why, c.why) << report.refused[0].why.message();
        const auto text = Recorder::keepReportText(report);
        EXPECT_NE(text.find("It could not be kept in " + places.list[0].folder.string() + ": " + c.why.message() +
                            ".\nThe movie is kept as " + report.keptAs->string() + "."),
                  std::string::npos)
            << text;
        // It plays: how much of it a busy machine's writer kept is no
        // matter here.
        const auto probed = test::probe(*report.keptAs);
        EXPECT_TRUE(test::stream(probed, "video").is_object()) << probed.dump();
        EXPECT_GT(std::atof(probed["format"].value("duration", "0").c_str()), 0.0) << probed.dump();
        // Nothing empty or partial in the place that refused, and nothing on
        // the bare mount point.
        if (fs::is_directory(places.list[0].folder))
            for (const auto& entry : everything(places.list[0].folder)) EXPECT_EQ(entry.filename(), "filler") << entry;
        EXPECT_TRUE(everything(mountPoint).empty()) << everything(mountPoint).front();
        EXPECT_FALSE(fs::exists(places.list[2].folder.parent_path()));
    }
}

TEST(KeptMovieTest, WhenNoPlaceTakesTheMovieTheFailureSaysWhyForEachAndWhereItStays) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::configureConstantsForTests();
    test::TempDir root;
    const fs::path mountPoint = root / "disk";
    test::ScratchMount disk(mountPoint, "64m");
    ASSERT_EQ(disk.error(), "");
    const fs::path library = mountPoint / "co.sorven.library";
    fs::create_directories(library / ".processing");
    Places places(root.path(), root / "data");
    fs::create_directories(places.list[0].folder.parent_path());
    std::ofstream(places.list[0].folder) << "not a folder";
    fs::remove(places.home);
    fs::create_directories(places.list[2].folder.parent_path());
    ASSERT_EQ(::chown(places.list[2].folder.parent_path().c_str(), 12345, 12345), 0);

    Rig rig(library, places.list);
    rig.recordAcrossTheLoss(mountPoint);
    EXPECT_EQ(rig.toldFolder(), fs::path()) << "a place was promised that cannot take the movie";
    EXPECT_EQ(rig.recordings.lastFailure(), make_error_code(RecorderError::keptNowhere));
    const auto reports = rig.recordings.lastKeepReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].keptAs);
    ASSERT_EQ(reports[0].refused.size(), 3u);
    EXPECT_EQ(reports[0].refused[0].why, std::errc::not_a_directory);
    EXPECT_EQ(reports[0].refused[1].why, KeepingError::baseMissing);
    EXPECT_EQ(reports[0].refused[2].why, KeepingError::notOwnFolder);
    EXPECT_TRUE(reports[0].writtenOnVanishedDisk);
    EXPECT_EQ(Recorder::keepReportText(reports[0]),
              "It could not be kept in " + places.list[0].folder.string() +
                  ": Not a directory.\nIt could not be kept in " + places.list[1].folder.string() +
                  ": The folder it belongs in is not there.\nIt could not be kept in " +
                  places.list[2].folder.string() +
                  ": It is not a private folder of this user.\nIt is left on the disk that went away, as " +
                  (library / ".processing" / "2026-01-01.mp4").string() +
                  ": once that disk is back, the project's next opening takes it in.");
    EXPECT_FALSE(fs::exists(places.home));
    EXPECT_TRUE(everything(mountPoint).empty());
}

}  // namespace
}  // namespace sorven
