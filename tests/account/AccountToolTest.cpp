/*
 * Runs the sorven-account program as a child process and checks its JSON answer, the tokens in the
 * keyring and the requests that reached the scripted server. The child learns the server's address
 * from a settings file in a temporary folder, named to it through XDG_CONFIG_HOME. The single test
 * is one long session: the sign-in stores tokens in the keyring, and later commands, each a new
 * process, find them there. The order of its steps therefore matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "AccountTestSupport.h"
#include "kit/platform/Uuid.h"
#include "tools/ToolProcess.h"

using namespace sorven;
using namespace sorven::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The tool keeps its tokens under the application's own keychain label.
const std::string kLabel = "co.sorven.mac";

class AccountToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
        SORVEN_REQUIRE_SERVICE(testSecretService(), "Secret Service (scripts/services/keyring.start)");
        fs::create_directories(config.path() / "sorven");
        // Read by the child, which gets the folder from tool(); this process's own constants stay
        // untouched. The stream is a temporary, so the file is complete before a child starts.
        std::ofstream(config / "sorven/environment.json")
            << json{{"SorvenApiEndpoint", server.base()}, {"HostedLogEndpoint", ""}}.dump();
    }
    void TearDown() override {
        // The label is the same in each run, so tokens left behind would still be found by the
        // next one.
        for (const char* account : {"accessToken", "refreshToken"})
            std::system(("secret-tool clear label " + kLabel + " account " + account + " 2>/dev/null").c_str());
    }

    // Runs the tool to its end; its one line of output.
    json tool(const std::vector<std::string>& arguments) {
        ToolProcess process((binaryDirectory() / "sorven-account").string(), arguments,
                            {{"XDG_CONFIG_HOME", config.path().string()}});
        // The predicate accepts any JSON, so this waits for the first line; the count taken after
        // stop() shows that no second one followed.
        auto line = process.waitFor([](const json&) { return true; }, std::chrono::seconds(60));
        EXPECT_TRUE(line.has_value()) << ::testing::PrintToString(arguments);
        process.stop();
        EXPECT_EQ(process.lineCount(), 1u);
        // Gathered over all calls of the test, so the token search at its end covers every
        // command's output.
        for (const auto& e : process.events()) output += e.dump();
        // An empty object in place of a missing answer lets the caller's lookups read null and
        // fail as expectations.
        return line.value_or(json::object());
    }

    AccountServer server;
    TempDir config;
    std::string output;
};

}  // namespace

TEST_F(AccountToolTest, EachCommandAnswersOneLineAgainstTheConfiguredService) {
    const std::string access = "tool-access-" + makeUuidString();
    const std::string refresh = "tool-refresh-" + makeUuidString();
    const json user = {
        {"name", "Ada"}, {"email", "ada@example.org"}, {"created", 1}, {"id", "u7"}, {"settings", json::object()}};
    server.script({route("GET", "/v1/user", {{{"json", user}}}),
                   route("GET", "/v1/upload", {{{"json", {{"items", json::array()}, {"next", 4}}}}}),
                   route("GET", "/v1/scenes/p1",
                         {{{"json", {{"scenePackFile", server.base() + "/p1.zip"}, {"id", "p1"}, {"title", "P"}}}}}),
                   route("GET", "/p1.zip", {{{"bytes", 10000}}}),
                   route("POST", "/v1/upload", {{{"json", {{"hash", "h9"}}}}})});
    const std::string link = "sorven://?access_token=" + access + "&refresh_token=" + refresh;

    // A sign-in link nobody asked for stores and sends nothing.
    auto refused = tool({"open-link", link});
    // The refusal is tried first, while the keyring has no access token and the server no
    // requests, so that anything stored or sent would show.
    EXPECT_EQ(refused, json({{"ok", false}, {"outcome", "refused"}}));
    EXPECT_EQ(secretToolLookup("accessToken", kLabel), std::nullopt);
    EXPECT_TRUE(server.requests().empty());

    auto signedIn = tool({"open-link", link, "--pending-sign-in"});
    EXPECT_EQ(signedIn["outcome"], "signedIn");
    EXPECT_EQ(signedIn["user"]["id"], "u7");
    EXPECT_EQ(secretToolLookup("accessToken", kLabel), access);
    EXPECT_EQ(secretToolLookup("refreshToken", kLabel), refresh);

    EXPECT_EQ(tool({"user"})["user"]["email"], "ada@example.org");
    auto profiles = server.requests("GET", "/v1/user");
    // One profile load comes from the sign-in and one from the user command, a separate process
    // that had to read the token from the keyring.
    ASSERT_EQ(profiles.size(), 2u);
    for (const auto& p : profiles) EXPECT_EQ(p["headers"]["authorization"], "Bearer " + access);

    EXPECT_EQ(tool({"uploaded-videos", "--next", "3"})["uploads"]["next"], 4);
    EXPECT_EQ(server.requests("GET", "/v1/upload").back()["query"], "next=3");

    EXPECT_EQ(tool({"scene-pack", "p1"})["scenePackFile"], server.base() + "/p1.zip");
    auto pack = tool({"open-link", "sorven://scenePack?id=p1"});
    EXPECT_EQ(pack["outcome"], "scenePack");
    EXPECT_EQ(pack["scenePackFile"], server.base() + "/p1.zip");

    TempDir downloads;
    auto downloaded = tool({"download", server.base() + "/p1.zip", (downloads / "p1.zip").string()});
    EXPECT_EQ(downloaded["ok"], true);
    EXPECT_EQ(downloaded["bytes"], 10000);
    // The archive lies on the same origin as the API, so a matching host is not enough to get the
    // token sent along.
    EXPECT_FALSE(server.requests("GET", "/p1.zip")[0]["headers"].contains("authorization"));
    auto refusedDownload = tool({"download", "file:///etc/hostname", (downloads / "other").string()});
    EXPECT_EQ(refusedDownload["code"], "insecureURL");
    EXPECT_FALSE(fs::exists(downloads / "other"));

    writePatternFile(downloads / "clip.mp4", 300000);
    auto uploaded = tool({"upload", (downloads / "clip.mp4").string(), "--signature", "s1", "--duration", "9"});
    EXPECT_EQ(uploaded["upload"]["hash"], "h9");
    // at() throws when no upload was recorded, where an index into the empty vector would be
    // undefined.
    auto parts = server.requests("POST", "/v1/upload").at(0)["parts"];
    EXPECT_EQ(parts[0]["name"], "clip.mp4");
    EXPECT_EQ(json::parse(parts[1]["text"].get<std::string>()),
              json({{"signature", "s1"}, {"duration", 9}, {"fileSize", 300000}}));

    // Joined to the scenes path unchecked, this id would lead to /v1/user, which the script does
    // answer.
    EXPECT_EQ(tool({"scene-pack", "../user"})["code"], "invalidURL");
    // Tokens never reach the tool's output.
    EXPECT_EQ(output.find(access), std::string::npos);
    EXPECT_EQ(output.find(refresh), std::string::npos);
}
