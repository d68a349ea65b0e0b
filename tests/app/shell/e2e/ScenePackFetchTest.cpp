// A scene-pack fetch against the scripted account server: what the user
// sees when the service or the archive fails, and that nothing of the fetch
// is left in the library either way.
#include <gtest/gtest.h>

#include <iostream>

#include "../ShellTestSupport.h"
#include "account/AccountTestSupport.h"
#include "app/model/shell/ScenePackFetch.h"
#include "kit/account/SorvenAPI.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/scenes/library/MediaLibrary.h"

namespace sorven::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs one scene-pack fetch per test against a scripted local HTTP server and checks the dialogs
// shown, the packages opened and the files left behind. The fixture builds an environment of
// callbacks: the look-up and the download go through a real API client to the server, the import
// unpacks into a temporary library, and opening only records the path. A test scripts its routes
// first, then calls the fetch helper, which drives the main loop until a message appears. The
// checks afterwards read the recorded dialogs and walk the library folder.
class ScenePackFetchTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
        account.emplace(server);
        API::Environment apiEnvironment;
        apiEnvironment.apiEndpoint = server.base();
        api = std::make_unique<SorvenAPI>(HttpClient::shared(), MainLoop::shared(), apiEnvironment);

        auto e = std::make_shared<ScenePackFetch::Environment>();
        e->dialogs = &dialogs;
        e->main = &MainLoop::shared();
        e->worker = &worker;
        // The callbacks capture the fixture, and the environment points at its dialogs and worker,
        // so a fetch must not outlive the test that started it.
        e->packURL = [this](const std::string& id, API::Completion<std::string> done) {
            api->getScenePackURL(id, std::move(done));
        };
        e->download = [this](const std::string& url, const fs::path& to, std::uintmax_t maxBytes,
                             API::ProgressHandler progress, std::function<void(std::optional<HttpError>)> done) {
            // The size limit comes third here but last in the client's call.
            api->download(url, to, std::move(progress), std::move(done), maxBytes);
        };
        e->downloadFolder = [this] { return library / ".download"; };
        e->importPack = [this](const fs::path& archive, const fs::path& into) {
            fs::create_directories(into);
            return ScenePackImporter().importPack(archive, into, library);
        };
        e->saveAndOpen = [this](const fs::path& package) { opened.push_back(package); };
        environment = std::move(e);
        // The downloadFolder callback only names this folder, so it has to exist before a fetch
        // writes into it.
        fs::create_directories(library / ".download");
    }

    // Starts the fetch from the main loop and runs that loop here until the first message is
    // recorded. If none comes within 30 seconds it returns all the same, so tests assert the
    // titles before they index into the recorded dialogs.
    void fetch(const std::string& id) {
        MainLoop::shared().post([this, id] { ScenePackFetch::start(environment, id); });
        MainLoop::shared().runUntil([this] { return !dialogs.messages.empty(); }, std::chrono::seconds(30));
    }
    // Folders are listed as well as files, so a clean library still yields one entry, the
    // .download folder made in SetUp.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(library)) names.push_back(entry.path().string());
        return names;
    }

    test::TempDir home;
    test::AccountServer server;
    std::optional<test::AccountEnvironment> account;
    std::unique_ptr<SorvenAPI> api;
    test::RecordedDialogs dialogs;
    DispatchQueue worker{"co.sorven.test.ScenePack"};
    fs::path library = home / "library";
    std::shared_ptr<const ScenePackFetch::Environment> environment;
    std::vector<fs::path> opened;
};

TEST_F(ScenePackFetchTest, AFailedLookUpClosesTheProgressAndSaysTheDownloadFailed) {
    server.script({test::route("GET", "/v1/scenes/9", {json{{"status", 404}, {"json", {{"error", "no pack"}}}}})});
    fetch("9");
    EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"Download in progress"});
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"There was a problem downloading your scene pack"});
    EXPECT_FALSE(dialogs.shownWhileProgressOpen[0]) << "the progress dialog closes first";
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>{(library / ".download").string()});
}

TEST_F(ScenePackFetchTest, AnArchiveThatIsNoZipShowsTheOpeningErrorAfterTheProgressAndLeavesNothing) {
    server.script(
        {test::route("GET", "/v1/scenes/5",
                     {json{{"json", {{"scenePackFile", server.base() + "/pack.zip"}, {"id", "5"}, {"title", "P"}}}}}),
         test::route("GET", "/pack.zip", {json{{"bytes", 300000}}})});
    fetch("5");
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"There was a problem opening your scene pack"});
    EXPECT_FALSE(dialogs.shownWhileProgressOpen[0]);
    const auto& values = dialogs.progress.at(0)->values;
    // Stops the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "the bar never moves back";
    // Reaching 100 shows that the archive arrived whole, so the error comes from opening it and
    // not from the download.
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(opened.empty());
    // The archive and whatever was unpacked are gone.
    EXPECT_EQ(leftovers(), std::vector<std::string>{(library / ".download").string()});
}

// The body is 4000 bytes in chunks of 2, one a second, about 2000 seconds in all. A fetch that
// waited for it would outlast the helper's 30 seconds, leaving no title to match.
TEST_F(ScenePackFetchTest, AHostAnnouncingMoreThanAPackMayHoldAndTricklingIsRefusedAtOnce) {
    // 8 GiB promised at two bytes a second: its announced size would have
    // stretched the download's deadline to a day and a half.
    server.script(
        {test::route("GET", "/v1/scenes/8",
                     {json{{"json", {{"scenePackFile", server.base() + "/pack.zip"}, {"id", "8"}, {"title", "P"}}}}}),
         test::route("GET", "/pack.zip",
                     {json{{"bytes", 4000}, {"chunk", 2}, {"interval", 1.0}, {"announce", 8ull << 30}}})});
    // The case holds only while the limit is below the announced 8 GiB; with a higher limit the
    // size alone would be no reason to refuse.
    ASSERT_LT(environment->maxArchiveBytes, 8ull << 30);
    const auto started = std::chrono::steady_clock::now();
    fetch("8");
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"There was a problem downloading your scene pack"});
    std::cout
        << "refused after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms\n";
    EXPECT_FALSE(dialogs.shownWhileProgressOpen[0]) << "the progress dialog closes first";
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>{(library / ".download").string()});
}

// The library's disk went away (its folder is gone): the fetch makes no
// folder where the library was, downloads nothing and says why, in the
// words a save uses.
TEST_F(ScenePackFetchTest, ALibraryThatWentAwayIsNotMadeAgainAndNothingIsDownloaded) {
    // Both routes would answer, so the missing folder is what has to stop the fetch.
    server.script(
        {test::route("GET", "/v1/scenes/7",
                     {json{{"json", {{"scenePackFile", server.base() + "/pack.zip"}, {"id", "7"}, {"title", "P"}}}}}),
         test::route("GET", "/pack.zip", {json{{"bytes", 3000}}})});
    const MediaLibrary media([this] { return library; });
    // The shared environment is const, so a copy takes the changed callback. That callback refers
    // to the local media object, which lives until the fetch has returned.
    auto gone = std::make_shared<ScenePackFetch::Environment>(*environment);
    gone->downloadFolder = [&media] { return media.readyDownloadFolder(); };
    environment = gone;
    // Comes after SetUp, which created the folder, so the library existed and then vanished.
    fs::remove_all(library);

    fetch("7");
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"There was a problem downloading your scene pack"});
    EXPECT_EQ(dialogs.messages[0].message, make_error_code(LibraryError::gone).message());
    EXPECT_FALSE(dialogs.shownWhileProgressOpen[0]) << "the progress dialog closes first";
    // The leftovers helper cannot serve here, since its directory iterator throws when the library
    // is missing.
    EXPECT_FALSE(fs::exists(library)) << "the fetch made the library again";
    EXPECT_TRUE(server.requests("GET", "/pack.zip").empty());
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace sorven::shell
