// The real `sorven` quit by SIGTERM (a logout) while the open project's
// changes cannot be saved, its library's disk gone: the changes are kept,
// the quit ends as a success and says where, and the next start, with the
// disk back, offers them in a dialog whose Put Back writes them into the
// project and opens it. Where no folder on the machine takes them either,
// the quit ends with a failing status and a line that says they were lost;
// a project left as it was opened loses nothing, and its quit ends well.
// The binary takes a mount table of its own (root), which the application
// shares.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "support/PrivateMounts.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

std::string run(const std::string& command) { return test::shellOutput(command); }

fs::path artifacts() {
    fs::path path = SORVEN_KEPT_CHANGES_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

void screenshot(const std::string& name) {
    run("import -window root " + shellQuoted((artifacts() / name).string()) + " 2>/dev/null");
}

std::size_t linesWith(const test::ToolProcess& app, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : app.errorLines()) n += line.find(text) != std::string::npos;
    return n;
}

bool said(const test::ToolProcess& app, const std::string& text, std::size_t times = 1) {
    return test::eventually([&] { return linesWith(app, text) >= times; }, test::kHangDeadline);
}

std::string tail(const test::ToolProcess& app) {
    const auto lines = app.errorLines();
    std::string text;
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
    return "\nthe application said:\n" + text;
}

std::size_t savedScenes(const fs::path& package) {
    try {
        return json::parse(test::readFile(package / "proj.data")).at("scenes").size();
    } catch (const std::exception&) {
        return 0;
    }
}

// The library's disk: a file system of its own, bound where the library
// is while attached; detached, the library's folder is a bare mount point,
// and what the disk holds comes back with it.
class LibraryDisk {
public:
    LibraryDisk(const fs::path& disk, fs::path library)
        : disk_(disk, "64m"), store_(disk), library_(std::move(library)) {
        fs::create_directories(library_);
    }
    ~LibraryDisk() {
        if (attached_) ::umount2(library_.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return disk_.error(); }
    const fs::path& store() const { return store_; }
    bool attach() { return attached_ = ::mount(store_.c_str(), library_.c_str(), nullptr, MS_BIND, nullptr) == 0; }
    bool detach() { return !(attached_ = ::umount2(library_.c_str(), MNT_DETACH) != 0); }

private:
    test::ScratchMount disk_;
    fs::path store_;
    fs::path library_;
    bool attached_ = false;
};

class KeptChangesEndToEndTest : public testing::Test {
protected:
    void SetUp() override { SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11"); }

    // The application on `package`, its main window shown; the window's
    // id, empty when it did not show.
    std::string start(const fs::path& package) {
        process_ =
            home_.start(package.empty() ? std::vector<std::string>{} : std::vector<std::string>{package.string()},
                        widgets_.environment());
        return test::ApplicationUnderTest::waitForMainWindow();
    }

    // A change the save cannot write once the disk is gone: a new scene,
    // given until a save of it is refused (the first click may come before
    // the window takes it).
    bool changeWhileGone(const std::string& window) {
        const std::size_t refused = linesWith(*process_, "Error saving project to");
        return test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + window + " 2>/dev/null");
                return widgets_.click({"New scene", "push button"}, 10s) &&
                       test::eventually([&] { return linesWith(*process_, "Error saving project to") > refused; }, 10s);
            },
            test::kHangDeadline);
    }

    // SIGTERM, as a logout sends it: the exit status, nothing when the
    // application did not end.
    std::optional<int> terminate() {
        EXPECT_EQ(::kill(process_->pid(), SIGTERM), 0);
        return process_->waitForExit(test::kHangDeadline);
    }

    test::ApplicationUnderTest home_{
        {{"shouldShowLibraryNotification", false}, {"lastLaunchedVersion", BuildInfo::version()}}};
    test::AccessibleApplication widgets_;
    std::unique_ptr<test::ToolProcess> process_;
};

TEST_F(KeptChangesEndToEndTest, ChangesASigtermCannotSaveAreKeptAndTheNextStartPutsThemBack) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    ASSERT_TRUE(widgets_.available()) << "no accessibility bus";
    const fs::path library = home_.dir / "data" / "co.sorven.library";
    LibraryDisk disk(home_.dir / "disk", library);
    ASSERT_EQ(disk.error(), "");
    ASSERT_TRUE(disk.attach());
    const fs::path made = test::newProjectPackage(home_.dir / "packs", "Vanishing");
    const fs::path package = library / made.filename();
    fs::copy(made, package, fs::copy_options::recursive);
    const std::size_t scenes = savedScenes(package);
    ASSERT_GT(scenes, 0u);

    const std::string window = start(package);
    ASSERT_FALSE(window.empty()) << "the main window did not show" << tail(*process_);
    ASSERT_TRUE(said(*process_, "Loaded timeline from: " + package.string())) << tail(*process_);
    ASSERT_TRUE(disk.detach()) << std::strerror(errno);
    ASSERT_TRUE(changeWhileGone(window)) << tail(*process_);
    screenshot("kept-changes-1-not-saved.png");

    const auto status = terminate();
    ASSERT_TRUE(status) << "SIGTERM did not end the application" << tail(*process_);
    EXPECT_EQ(*status, 0) << tail(*process_);
    const fs::path keptIn = home_.dir / "data" / "sorven" / "Kept changes";
    EXPECT_EQ(linesWith(*process_, "The changes to " + package.string() + " could not be saved ("), 1u)
        << tail(*process_);
    EXPECT_EQ(linesWith(*process_, "they are kept in " + keptIn.string() + "/Vanishing "), 1u) << tail(*process_);
    ASSERT_EQ(std::distance(fs::directory_iterator(keptIn), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(library)) << "made on the bare mount point";

    // The disk is back; the next start offers the changes back.
    ASSERT_TRUE(disk.attach());
    EXPECT_EQ(savedScenes(package), scenes) << "the disk holds what was saved before it went";
    ASSERT_FALSE(start(package).empty()) << tail(*process_);
    const auto offer = widgets_.waitUntilShowing({"Put Back", "push button"}, test::kHangDeadline);
    screenshot("kept-changes-2-offered.png");
    ASSERT_TRUE(offer) << "nothing was offered; showing:\n" << widgets_.showingNames() << tail(*process_);
    const std::string shown = widgets_.showingNames();
    EXPECT_NE(shown.find("the latest changes to the project \u201cVanishing\u201d could not be saved: The project's "
                         "folder is no longer there: its disk may have been removed, or the folder moved or deleted."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("They were kept in " + keptIn.string() + "/Vanishing "), std::string::npos) << shown;
    ASSERT_TRUE(widgets_.click({"Put Back", "push button"}));

    EXPECT_TRUE(test::eventually([&] { return savedScenes(package) == scenes + 1; }, test::kHangDeadline))
        << test::readFile(package / "proj.data") << tail(*process_);
    EXPECT_TRUE(said(*process_, "Loaded timeline from: " + package.string(), 2)) << tail(*process_);
    EXPECT_TRUE(test::eventually([&] { return fs::is_empty(keptIn); }, test::kHangDeadline));
    EXPECT_TRUE(widgets_.waitUntilGone({"Put Back", "push button"}));
    // The scene strip shows the scene put back.
    EXPECT_TRUE(test::eventually(
        [&] {
            const auto titles = widgets_.find({"Scene title", "text"});
            return titles && titles->count == static_cast<int>(scenes + 1);
        },
        test::kHangDeadline))
        << "showing:\n"
        << widgets_.showingNames();
    screenshot("kept-changes-3-put-back.png");

    // Once put back, the next quit has nothing to keep.
    const auto second = terminate();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(linesWith(*process_, "could not be saved ("), 0u) << tail(*process_);
    EXPECT_TRUE(fs::is_empty(keptIn));
    EXPECT_EQ(savedScenes(package), scenes + 1);
}

TEST_F(KeptChangesEndToEndTest, ChangesNoFolderCanKeepEndTheQuitWithAFailureThatSaysSo) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    ASSERT_TRUE(widgets_.available()) << "no accessibility bus";
    const fs::path library = home_.dir / "data" / "co.sorven.library";
    LibraryDisk disk(home_.dir / "disk", library);
    ASSERT_EQ(disk.error(), "");
    ASSERT_TRUE(disk.attach());
    const fs::path made = test::newProjectPackage(home_.dir / "packs", "Lost");
    const fs::path package = library / made.filename();
    fs::copy(made, package, fs::copy_options::recursive);
    // Every place refuses: a file, a file, a folder of another user.
    test::writeFile(home_.dir / "data" / "sorven" / "Kept changes", "not a folder");
    test::writeFile(home_.dir / "home" / "Sorven kept changes", "not a folder");
    fs::create_directories(home_.dir / "tmp" / ("sorven-" + std::to_string(::geteuid())));
    ASSERT_EQ(::chown((home_.dir / "tmp" / ("sorven-" + std::to_string(::geteuid()))).c_str(), 12345, 12345), 0);

    // Left as it was opened, the project loses nothing: the quit ends well.
    ASSERT_FALSE(start(package).empty()) << tail(*process_);
    ASSERT_TRUE(said(*process_, "Loaded timeline from: " + package.string())) << tail(*process_);
    ASSERT_TRUE(disk.detach());
    const auto unchanged = terminate();
    ASSERT_TRUE(unchanged) << tail(*process_);
    EXPECT_EQ(*unchanged, 0) << tail(*process_);
    EXPECT_EQ(linesWith(*process_, "it holds nothing it did not hold when it was opened"), 1u) << tail(*process_);

    ASSERT_TRUE(disk.attach());
    const std::string window = start(package);
    ASSERT_FALSE(window.empty()) << tail(*process_);
    ASSERT_TRUE(said(*process_, "Loaded timeline from: " + package.string())) << tail(*process_);
    ASSERT_TRUE(disk.detach());
    ASSERT_TRUE(changeWhileGone(window)) << tail(*process_);
    const auto status = terminate();
    ASSERT_TRUE(status) << tail(*process_);
    EXPECT_NE(*status, 0) << tail(*process_);
    EXPECT_EQ(linesWith(*process_, "The changes to " + package.string() + " could not be saved ("), 1u)
        << tail(*process_);
    EXPECT_EQ(linesWith(*process_, ") and are lost: no folder on this computer could keep them; "), 1u)
        << tail(*process_);
    EXPECT_TRUE(fs::is_empty(library));
}

}  // namespace
}  // namespace sorven
