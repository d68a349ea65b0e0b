// When a camera client's start launches the application, which program,
// and with what signals.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "plugins/camera/ApplicationLauncher.h"
#include "support/TestSupport.h"

namespace sorven::camera {
namespace {

TEST(ApplicationLauncher, OnlyAnInstalledApplicationThatIsNotRunningIsStartedForAForeignClient) {
    sorven::test::TempDir dir;
    const auto first = dir / "first", second = dir / "second", third = dir / "third";
    for (const auto& folder : {first, second, third}) std::filesystem::create_directories(folder);
    // Not executable in the first folder, executable in the second and third.
    std::ofstream(first / "sorven") << "#!/bin/false\n";
    for (const auto& folder : {second, third}) {
        std::ofstream(folder / "sorven") << "#!/bin/false\n";
        ::chmod((folder / "sorven").c_str(), 0755);
    }
    bool running = false;
    ApplicationLaunchRules rules{{first, second, third}, "sorven", [&](const auto&) { return running; }};

    struct Case {
        const char* client;
        bool running;
        std::optional<std::filesystem::path> launched;
    };
    const Case cases[] = {
        {"firefox", false, second / "sorven"}, {"Sorven", false, std::nullopt},
        {"SorvenHelper", false, std::nullopt}, {"sorven-lower-case", false, second / "sorven"},
        {"firefox", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        running = c.running;
        EXPECT_EQ(applicationToLaunch(c.client, rules), c.launched);
    }
    rules.folders = {first};
    EXPECT_EQ(applicationToLaunch("firefox", rules), std::nullopt);
}

// Its host blocks SIGINT and SIGTERM for its loop and ignores SIGCHLD; the
// application it starts does neither, or it could not be quit.
TEST(ApplicationLauncher, TheApplicationStartsWithTheSignalsOfAFreshProcess) {
    sorven::test::TempDir dir;
    const auto report = dir / "signals";
    // A program that keeps the signal state it was started with (a shell
    // would reset it), and writes it down.
    std::ofstream(dir / "sorven") << "#!/usr/bin/python3\nimport os\nlines = [l for l in open('/proc/self/status') "
                                     "if l.startswith(('SigBlk', 'SigIgn'))]\nopen('"
                                  << report.string() << ".part', 'w').writelines(lines)\nos.rename('" << report.string()
                                  << ".part', '" << report.string() << "')\n";
    ::chmod((dir / "sorven").c_str(), 0755);
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    const auto ignored = std::signal(SIGCHLD, SIG_IGN);
    launchApplicationIfNeeded("firefox", {{dir.path()}, "sorven", [](const auto&) { return false; }});
    std::signal(SIGCHLD, ignored);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(sorven::test::eventually([&] { return std::filesystem::exists(report); }, std::chrono::seconds(20)));
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        // The masks in hexadecimal: bit n-1 is signal n.
        const auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        for (const int signal : {SIGINT, SIGTERM, SIGCHLD})
            EXPECT_EQ(mask & (1ULL << (signal - 1)), 0u) << line << ": signal " << signal;
    }
}

TEST(ApplicationLauncher, ARunningProgramOfThisUserIsFoundByItsPath) {
    EXPECT_TRUE(isProgramRunning({std::filesystem::read_symlink("/proc/self/exe")}));
    EXPECT_FALSE(isProgramRunning({"/nonexistent/sorven"}));
}

}  // namespace
}  // namespace sorven::camera
