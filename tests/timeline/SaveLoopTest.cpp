// A saving process killed at random moments: "proj.data" must always be one
// whole saved version, with at most one temporary file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <thread>

#include "support/TestSupport.h"

extern char** environ;

namespace sorven {
namespace {

using nlohmann::json;

using test::readFile;

pid_t startSaveLoop(const std::filesystem::path& package, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{SORVEN_TIMELINE_TOOL, "save-loop", package.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The stored project with the last clip's title taken out, and that title.
std::pair<json, std::string> withoutLastTitle(const std::string& bytes) {
    json project = json::parse(bytes);
    auto& title = project.at("clips").back().at("title");
    std::string value = title.get<std::string>();
    title = "";
    return {project, value};
}

TEST(SaveLoopTest, AKilledSaveLeavesOneWholeVersion) {
    test::TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    const auto package = dir.path() / "Killed.sorven";
    std::filesystem::create_directories(package);
    std::filesystem::copy_file(std::filesystem::path(SORVEN_TIMELINE_FIXTURES) / "full.json", package / "proj.data");

    // One whole save first: the version every later one differs from only
    // in the last clip's title.
    const pid_t first = startSaveLoop(package, {"--count", "1"});
    ASSERT_GT(first, 0);
    const int status = waitFor(first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto [base, baseTitle] = withoutLastTitle(readFile(package / "proj.data"));
    ASSERT_EQ(baseTitle, "save 1");

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 250);
    const std::regex savedTitle("save [0-9]+");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = startSaveLoop(package);
        ASSERT_GT(pid, 0);
        // The moment of the kill is what is being varied.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        ::kill(pid, SIGKILL);
        waitFor(pid);

        const std::string bytes = readFile(package / "proj.data");
        std::pair<json, std::string> stored;
        ASSERT_NO_THROW(stored = withoutLastTitle(bytes)) << bytes.substr(0, 200);
        EXPECT_EQ(stored.first, base);
        EXPECT_TRUE(std::regex_match(stored.second, savedTitle)) << stored.second;
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(package))
            temporaries += entry.path().filename().string().rfind(".proj.data.", 0) == 0;
        EXPECT_LE(temporaries, 1);
    }
}

}  // namespace
}  // namespace sorven
