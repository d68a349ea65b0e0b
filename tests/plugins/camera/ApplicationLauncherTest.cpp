// When a camera client's start launches the application, and which program.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(ApplicationLauncher, ARunningProgramOfThisUserIsFoundByItsPath) {
    EXPECT_TRUE(isProgramRunning({std::filesystem::read_symlink("/proc/self/exe")}));
    EXPECT_FALSE(isProgramRunning({"/nonexistent/sorven"}));
}

}  // namespace
}  // namespace sorven::camera
