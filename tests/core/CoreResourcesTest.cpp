/*
 * Checks how shipped resources are found on disk: an image by its name, the share/sorven folder by
 * climbing from a binary's directory, and the real folder beside the test build. It also covers
 * the placeholder picture, whose absence must only log a warning, and the host name shown for this
 * device.
 */
#include "kit/core/diagnostics/CoreResources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/Assets.h"
#include "kit/core/diagnostics/Device.h"
#include "kit/platform/reactive/Reactive.h"
#include "support/TestSupport.h"

using namespace sorven;

TEST(CoreResources, FindsAnImageByNameAndNothingElse) {
    test::TempDir dir;
    std::ofstream(dir / "BeRightBack.png") << "png";
    std::ofstream(dir / "secret.png") << "png";
    // A directory with a fitting name must not pass as an image.
    std::filesystem::create_directory(dir / "Folder.png");
    EXPECT_EQ(CoreResources::image(dir.path(), "BeRightBack"), dir / "BeRightBack.png");
    EXPECT_FALSE(CoreResources::image(dir.path(), "Missing"));
    EXPECT_FALSE(CoreResources::image(dir.path(), "Folder"));
    EXPECT_FALSE(CoreResources::image(dir.path(), ""));
    EXPECT_FALSE(CoreResources::image(dir / "sub", "../secret"));
}

TEST(CoreResources, TheFolderIsFoundFromProgramsAndFromPlugInsDeeperInTheSamePrefix) {
    test::TempDir dir;
    const auto prefix = dir / "prefix";
    std::filesystem::create_directories(prefix / "share" / "sorven");
    struct Case {
        const char* binary;
        // The deepest path that succeeds lies three levels below the prefix; a/b/c/d lies four
        // below, beyond where the search gives up.
        bool found;
    } cases[] = {
        {"bin", true}, {"lib", true}, {"lib/sorven", true}, {"lib/x86_64-linux-gnu/sorven", true}, {"a/b/c/d", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binary);
        std::filesystem::create_directories(prefix / c.binary);
        const auto found = CoreResources::directoryAbove(prefix / c.binary);
        if (c.found)
            EXPECT_EQ(found, prefix / "share" / "sorven");
        else
            EXPECT_FALSE(found);
    }
}

TEST(CoreResources, FolderBesideTheBinaryAndAMissingPlaceholderIsNotFatal) {
    test::configureConstantsForTests();
    // The path is brought to canonical form because the comparison below is between path texts.
    const auto shipped = std::filesystem::weakly_canonical(test::binaryDirectory().parent_path() / "share" / "sorven");
    ASSERT_TRUE(std::filesystem::is_directory(shipped)) << "the build copies its shipped files there";
    EXPECT_EQ(CoreResources::directory(), shipped);

    std::vector<Log::Entry> warnings;
    // Subscribed before the picture is requested, since the warning is logged during that call.
    auto subscription = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::warning) warnings.push_back(e);
    });
    const auto picture = Assets::Images::beRightThere();
    // Either outcome is valid, depending on whether the picture was shipped: its path, or no path
    // and exactly one warning naming it.
    if (std::filesystem::exists(shipped / "BeRightBack.png")) {
        EXPECT_EQ(picture, shipped / "BeRightBack.png");
    } else {
        EXPECT_FALSE(picture);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].message.find("BeRightBack"), std::string::npos);
    }
}

TEST(Device, NameOfThisHostOrUnknown) {
    EXPECT_EQ(Device::displayName(""), "Unknown");
    EXPECT_EQ(Device::displayName("studio"), "studio");
    char host[256] = {};
    // The buffer starts zeroed and its last byte is withheld, so the name stays terminated even if
    // cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(Device::deviceName(), host[0] ? std::string(host) : "Unknown");
}
