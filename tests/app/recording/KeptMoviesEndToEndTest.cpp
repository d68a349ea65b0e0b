// The real application under the test X server, with a simulated phone: the
// library's disk (a file system of the test's own) unmounted lazily while
// the phone records into a project on it, and the folder meant to keep the
// movie refusing it: `Kept recordings` a file, `Kept recordings` on a full
// disk, or the whole data folder on the disk that went away. The toast
// names the folder that will take the movie, the stop's dialog says why the
// first refused and where the movie is, that movie plays, and nothing empty
// is left in the refusing folder nor anything made on the bare mount point.
// When every place refuses, the toast promises none and the dialog says why
// each refused and where the movie was left.
// The binary takes a mount table of its own (root), which the application
// it starts shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/recording/RecordingTestParts.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"
#include "tests/support/PrivateMounts.h"
#include "tests/tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

using namespace recordingtest;

// Writes until the disk refuses.
void fillDisk(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

std::vector<fs::path> everything(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    return found;
}

// One way the folder for kept movies refuses.
struct Refusal {
    const char* name;
    // The library's disk is mounted on the whole data folder.
    bool dataOnTheDisk;
    // Makes `Kept recordings` refuse; what it made stays while it lives.
    std::function<std::shared_ptr<void>(const fs::path& kept)> refuse;
    std::string why;
    // Every other place refuses too: no place takes the movie.
    bool nowhere = false;
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) { return out << refusal.name; }

// Each in a process of its own: a phone finds the application by a service
// type of the process's own, which an earlier application must not hold.
class KeptMoviesEndToEndTest : public testing::TestWithParam<Refusal> {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    }
};

TEST_P(KeptMoviesEndToEndTest, AMovieTheKeptFolderRefusesGoesToTheNextPlaceAndTheUserIsToldWhereOrWhyNowhere) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    const Refusal& c = GetParam();
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"cameraHistory", {"PHONE-1"}},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    const fs::path data = home.dir / "data";
    const fs::path mountPoint = c.dataOnTheDisk ? data : data / "co.sorven.library";
    test::ScratchMount disk(mountPoint, "200m");
    ASSERT_EQ(disk.error(), "");
    const fs::path library = data / "co.sorven.library";
    fs::create_directories(library);
    const fs::path kept = data / "sorven" / "Kept recordings";
    const auto refusing = c.refuse(kept);
    const fs::path keptInHome = home.dir / "home" / "Sorven kept recordings";
    const fs::path privateInTmp = home.dir / "tmp" / ("sorven-" + std::to_string(::geteuid()));
    if (c.nowhere) {
        std::ofstream(keptInHome) << "not a folder";
        fs::create_directories(privateInTmp);
        ASSERT_EQ(::chown(privateInTmp.c_str(), 12345, 12345), 0);
    }
    const fs::path made = test::newProjectPackage(home.dir / "packs", "Proj");
    const fs::path package = library / made.filename();
    fs::copy(made, package, fs::copy_options::recursive);
    showThePhone(package);
    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());
    Microphone microphone;

    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    auto process = home.start({package.string()}, widgets.environment());
    const test::ToolProcess& app = *process;
    const std::string id = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(id.empty()) << "the main window did not show" << tail(app);
    sh("xdotool windowsize --sync " + id + " 1024 560 2>/dev/null");
    auto phone = home.startPhone(clip);
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto shot = test::windowShot(id, artifacts() / (std::string(c.name) + "-live.png"));
            return shot && test::countIn(*shot, shot->rect(), test::isGreen) > 20000;
        },
        test::kHangDeadline))
        << "the phone's picture did not reach the preview" << tail(app) << "\nthe phone found: " << [&] {
               std::string found;
               for (const auto& event : phone->events()) found += event.dump() + "\n";
               return found;
           }();

    sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(widgets.click({"Record", "push button"})) << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started")) << tail(app);
    const auto writing = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library / ".processing", error))
            if (entry.path().extension() == ".mp4" && fs::file_size(entry.path(), error) > 100'000) return true;
        return false;
    };
    ASSERT_TRUE(test::eventually(writing, test::kHangDeadline)) << "nothing was written" << tail(app);
    ASSERT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_TRUE(fs::is_empty(mountPoint));

    // Told while it records, with the place that will take the movie and
    // why the first would not; or that none would.
    if (c.nowhere)
        EXPECT_TRUE(logged(app, "no folder on this computer can keep it now (Kept recordings: " + c.why +
                                    "; Sorven kept recordings: Not a directory; Kept recordings: It is not a "
                                    "private folder of this user)."))
            << tail(app);
    else
        EXPECT_TRUE(
            logged(app, "at the stop it is kept in " + keptInHome.string() + " (Kept recordings: " + c.why + ")."))
            << tail(app);
    sh("import -window root " + quote((artifacts() / (std::string(c.name) + "-told.png")).string()) + " 2>/dev/null");
    sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(widgets.click({"Record", "push button"})) << widgets.showingNames();

    const auto dialog =
        widgets.waitUntilShowing({"Something went wrong while recording.", "label", 0, true}, test::kHangDeadline);
    sh("import -window root " + quote((artifacts() / (std::string(c.name) + "-stopped.png")).string()) +
       " 2>/dev/null");
    ASSERT_TRUE(dialog) << "the stop said nothing; showing:\n" << widgets.showingNames() << tail(app);
    const std::string said = widgets.showingNames();
    EXPECT_NE(said.find("It could not be kept in " + kept.string() + ": " + c.why + "."), std::string::npos) << said;
    EXPECT_EQ(everything(mountPoint), std::vector<fs::path>()) << "made on the bare mount point";
    if (c.nowhere) {
        EXPECT_NE(said.find("The recording's folder is no longer there, and no folder on this computer could keep "
                            "the movie."),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("It could not be kept in " + keptInHome.string() + ": Not a directory."), std::string::npos)
            << said;
        EXPECT_NE(said.find("It could not be kept in " + (privateInTmp / "Kept recordings").string() +
                            ": It is not a private folder of this user."),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("It is left on the disk that went away, as " + (library / ".processing").string()),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("The movie is kept as"), std::string::npos) << said;
        EXPECT_EQ(everything(privateInTmp), std::vector<fs::path>());
        EXPECT_FALSE(process->waitForExit(0s)) << "the application ended" << tail(app);
        return;
    }
    const std::string keptAs = "The movie is kept as ";
    const auto at = said.find(keptAs);
    ASSERT_NE(at, std::string::npos) << said;
    const auto end = said.find(".mp4", at);
    ASSERT_NE(end, std::string::npos) << said;
    const fs::path movie = said.substr(at + keptAs.size(), end + 4 - at - keptAs.size());
    EXPECT_EQ(movie, keptInHome / "Proj cPHONE-1.mp4");
    ASSERT_TRUE(fs::is_regular_file(movie)) << movie;
    EXPECT_EQ(
        sh("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " + quote(movie.string())),
        "hevc\n");
    EXPECT_GT(
        std::atof(sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(movie.string())).c_str()),
        0.5)
        << movie;
    // Nothing empty or in part where the first place refused.
    if (fs::is_directory(kept))
        for (const auto& entry : everything(kept)) EXPECT_EQ(entry.filename(), "filler") << entry;
    EXPECT_FALSE(process->waitForExit(0s)) << "the application ended" << tail(app);
}

INSTANTIATE_TEST_SUITE_P(Refusals, KeptMoviesEndToEndTest,
                         testing::Values(Refusal{"KeptAFile", false,
                                                 [](const fs::path& kept) -> std::shared_ptr<void> {
                                                     fs::create_directories(kept.parent_path());
                                                     std::ofstream(kept) << "not a folder";
                                                     return nullptr;
                                                 },
                                                 "Not a directory"},
                                         Refusal{"KeptFull", false,
                                                 [](const fs::path& kept) -> std::shared_ptr<void> {
                                                     auto disk = std::make_shared<test::ScratchMount>(kept, "256k");
                                                     fillDisk(kept / "filler");
                                                     return disk;
                                                 },
                                                 "No space left on device"},
                                         Refusal{"DataOnTheDisk", true,
                                                 [](const fs::path&) -> std::shared_ptr<void> { return nullptr; },
                                                 "It lies where the disk that went away was"},
                                         Refusal{"KeptNowhere", false,
                                                 [](const fs::path& kept) -> std::shared_ptr<void> {
                                                     fs::create_directories(kept.parent_path());
                                                     std::ofstream(kept) << "not a folder";
                                                     return nullptr;
                                                 },
                                                 "Not a directory", true}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorven
