// The start-up the plug-in hosts share, in process: the command line each
// host takes (with the usage error a wrong one gets), where the plug-in is
// found, and the PipeWire loop the host serves its nodes on.
#include "plugins/common/host/HostStartup.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <string>

#include "plugins/common/host/PipeWireHostLoop.h"
#include "support/TestSupport.h"

namespace sorven::pluginhost {
namespace {

const HostStartup hostStartupAudioLike{
    .program = "test-host", .pluginLibrary = "libsorven-audio.so", .switches = {"--selftest"}};

// `words` after the program's name, as main() gets them.
HostOptions hostStartupRun(const HostStartup& startup, std::vector<std::string> words) {
    words.insert(words.begin(), startup.program);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return startHost(startup, static_cast<int>(words.size()), argv.data());
}

TEST(HostStartup, ReadsThePluginPathAndTheHostsOwnSwitches) {
    struct Case {
        std::vector<std::string> words;
        std::string plugin;
        bool selftest;
    };
    const Case cases[] = {
        {{"--plugin", "/opt/p/libx.so"}, "/opt/p/libx.so", false},
        {{"--plugin", "/opt/p/libx.so", "--selftest"}, "/opt/p/libx.so", true},
        {{"--selftest", "--plugin", "relative.so"}, "relative.so", true},
        // The last path given wins.
        {{"--plugin", "a.so", "--plugin", "b.so"}, "b.so", false},
    };
    for (const auto& c : cases) {
        const auto options = hostStartupRun(hostStartupAudioLike, c.words);
        EXPECT_EQ(options.plugin, c.plugin) << c.words.front();
        EXPECT_EQ(options.has("--selftest"), c.selftest) << c.words.front();
    }
}

TEST(HostStartup, WithoutAPathTakesThePluginOfThisBuild) {
    const auto options = hostStartupRun(hostStartupAudioLike, {});
    EXPECT_TRUE(std::filesystem::exists(options.plugin)) << options.plugin;
    EXPECT_TRUE(std::filesystem::equivalent(options.plugin, test::binaryDirectory() / "../lib/libsorven-audio.so"));
    EXPECT_FALSE(options.has("--selftest"));
}

TEST(HostStartupDeathTest, AWrongCommandLineIsAUsageError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HostStartup cameraLike{.program = "test-camera-host", .pluginLibrary = "libsorven-camera.so"};
    struct Case {
        const HostStartup* startup;
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {&hostStartupAudioLike,
         {"--plugin"},
         "test-host: --plugin needs a path\nusage: test-host \\[--plugin PATH\\] \\[--selftest\\] \\[--help\\]\n"},
        {&hostStartupAudioLike, {"--selftest", "--verbose"}, "test-host: unknown option --verbose\n"},
        // A switch of another host is not this one's.
        {&cameraLike,
         {"--selftest"},
         "test-camera-host: unknown option --selftest\nusage: test-camera-host \\[--plugin PATH\\] \\[--help\\]\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(hostStartupRun(*c.startup, c.words), ::testing::ExitedWithCode(2), c.message);
    }
}

TEST(HostStartupDeathTest, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HostStartup withHelp{.program = "test-host",
                               .pluginLibrary = "libsorven-audio.so",
                               .switches = {"--selftest"},
                               .help = "Does the test host's work.\n"};
    // Only standard output reaches the matcher, which reads the child's
    // standard error: what went to standard error is dropped.
    const auto stdoutOnly = [] {
        const int matcher = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::dup2(matcher, STDOUT_FILENO);
    };
    const std::vector<std::string> cases[] = {{"--help"}, {"-h"}, {"--selftest", "--help", "--plugin"}};
    for (const auto& words : cases) {
        EXPECT_EXIT(
            {
                stdoutOnly();
                hostStartupRun(withHelp, words);
            },
            ::testing::ExitedWithCode(0),
            "usage: test-host \\[--plugin PATH\\] \\[--selftest\\] \\[--help\\]\nDoes the test host's work\\.\n")
            << words.front();
    }
}

TEST(PipeWireHostLoop, ServesOnAConnectedCoreAndReturnsItsStatus) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    pw_init(nullptr, nullptr);
    int served = 0;
    const int status = runPipeWireHost([&](pw_main_loop& loop, pw_core& core) {
        ++served;
        // The core answers a round trip through the loop it was given.
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t, int) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); };
            return e;
        }();
        spa_hook listener{};
        pw_core_add_listener(&core, &listener, &events, &loop);
        pw_core_sync(&core, PW_ID_CORE, 0);
        pw_main_loop_run(&loop);
        spa_hook_remove(&listener);
        return 7;
    });
    pw_deinit();
    EXPECT_EQ(served, 1);
    EXPECT_EQ(status, 7);
}

// A host started before PipeWire must not end (nothing would start it again
// under scripts/run): it says it waits, serves nothing, and a SIGTERM still
// ends it at once with success. In a child, so that the signal and the
// standard output it writes its events to are its own.
TEST(PipeWireHostLoop, WithoutADaemonWaitsServingNothingUntilASignalEndsIt) {
    test::TempDir empty;
    int events[2];
    ASSERT_EQ(::pipe(events), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(events[1], STDOUT_FILENO);
        ::close(events[0]);
        ::setenv("PIPEWIRE_RUNTIME_DIR", empty.path().c_str(), 1);
        ::unsetenv("PIPEWIRE_REMOTE");
        pw_init(nullptr, nullptr);
        int served = 0;
        const int status = runPipeWireHost([&](pw_main_loop&, pw_core&) { return ++served; });
        std::fflush(stdout);
        ::_exit(served == 0 ? status : 100 + served);
    }
    ::close(events[1]);
    // Waits for the event, however long a busy machine takes to get there.
    std::string said;
    char chunk[256];
    while (said.find('\n') == std::string::npos) {
        const ssize_t n = ::read(events[0], chunk, sizeof chunk);
        if (n <= 0) break;
        said.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_NE(said.find(R"("event":"waiting")"), std::string::npos) << said;
    EXPECT_NE(said.find("no PipeWire socket"), std::string::npos) << said;
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ::close(events[0]);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "100 + n: served n times without a daemon";
}

}  // namespace
}  // namespace sorven::pluginhost
