/*
 * Tests the process-wide constants and the settings loaded into them from JSON files. Settings
 * objects are built from an ordered list of files, later ones overriding earlier ones, and one of
 * them is then installed for the whole process. Access before that step must end the process,
 * which is why it is tried in child processes. The remaining tests build their own settings
 * objects from temporary files, so they depend neither on the installed one nor on each other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "support/TestSupport.h"

using namespace sorven;

// Each death test runs in a fresh child, before anything was configured.
TEST(ConstantsDeathTest, ReadingBeforeConfigurationStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abort would end the child too, but without the expected message, so a process that was
    // already configured fails the match instead of passing by accident.
    EXPECT_DEATH(
        {
            if (Constants::configuredOrNull() != nullptr) std::abort();
            Constants::conditionalConstants();
        },
        "before Constants::configureOnce");
    EXPECT_DEATH(Log::warning("too early"), "before Constants::configureOnce");
}

TEST(Constants, DALUniqueIDsMatchWholeTextExactly) {
    EXPECT_EQ(Constants::dalUniqueID("76E705AB-8B95-4A3C-AB25-F4C3E612D12C"), Constants::DALUniqueID::staging);
    // Letter case counts, and so does length: the next text lacks just the last character and is
    // refused as well.
    EXPECT_EQ(Constants::dalUniqueID("76e705ab-8b95-4a3c-ab25-f4c3e612d12c"), std::nullopt);
    EXPECT_EQ(Constants::dalUniqueID("76E705AB-8B95-4A3C-AB25-F4C3E612D12"), std::nullopt);
    ASSERT_EQ(Constants::allDALUniqueIDs.size(), 3u);
    EXPECT_EQ(Constants::rawValue(Constants::allDALUniqueIDs[0]), "A17A2DC5-A028-482F-960F-425FEBE31A3D");
    EXPECT_EQ(Constants::rawValue(Constants::allDALUniqueIDs[2]), "08322F77-EA13-4228-A9C5-F56EAD9FA6D3");
    EXPECT_EQ(Constants::projectType().identifier, "co.sorven.timeline");
    EXPECT_EQ(Router::videoPreviewURL(), "sorven://VideoPreviewView");
}

TEST(Constants, SecondConfigurationReplacesTheFirst) {
    // With no files to read, the object holds just its built-in values, such as the product name
    // checked at the end.
    EnvironmentConstants first(std::vector<std::filesystem::path>{});
    Constants::configureOnce(first);
    // Taken before the second configuration so that the last line can read through it after the
    // replacement.
    const auto& firstRef = Constants::conditionalConstants();
    EnvironmentConstants second(std::vector<std::filesystem::path>{});
    second.ProductName = "Other";
    Constants::configureOnce(second);
    EXPECT_TRUE(Constants::hasConfigured());
    EXPECT_EQ(Constants::conditionalConstants().ProductName, "Other");
    EXPECT_EQ(firstRef.ProductName, "Sorven");  // an earlier reader's reference stays valid
}

TEST(EnvironmentConstants, FixedValuesAndServiceSettingsFromFiles) {
    test::TempDir dir;
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the settings are read.
        std::ofstream(dir / "shipped.json") << R"({"HostedLogKey":"abc","SorvenAccountsEndpoint":"https://a.example",
            "SorvenApiEndpoint":"https://api.example","UpdateFeedURL":"https://u.example/feed.xml"})";
        std::ofstream(dir / "user.json") << R"({"HostedLogKey":"","UpdateFeedURL":null})";
    }
    // The second path doesn't exist; it is skipped and the values of the first file stand.
    EnvironmentConstants shipped({dir / "shipped.json", dir / "missing.json"});
    EXPECT_EQ(shipped.HostedLogKey, "abc");
    // Both login addresses are derived from the accounts endpoint by adding a path, so a file
    // needs to set only the base.
    EXPECT_EQ(shipped.SorvenAccountsLoginEndpoint, "https://a.example/login");
    EXPECT_EQ(shipped.SorvenAccountsDirectLoginEndpoint, "https://a.example/direct-login");
    EXPECT_EQ(shipped.SorvenApiEndpoint + "/" + shipped.SorvenApiVersion, "https://api.example/v1");
    EXPECT_EQ(shipped.UpdateFeedURL, "https://u.example/feed.xml");
    EXPECT_EQ(shipped.USBPort, 62056);
    EXPECT_EQ(shipped.DALuniqueID, Constants::rawValue(Constants::DALUniqueID::staging));
    EXPECT_EQ(shipped.DALprefix, shipped.DALname);
    EXPECT_EQ(shipped.HALprefix, shipped.HALname);
    EXPECT_EQ(shipped.BonjourTCPServiceType, "_sorven-video._tcp");

    // A user's override switches a service off and drops the optional feed.
    EnvironmentConstants overridden({dir / "shipped.json", dir / "user.json"});
    EXPECT_EQ(overridden.HostedLogKey, "");
    // Files are merged key by key: null in the second file clears the feed address, while the API
    // endpoint, which that file doesn't mention, keeps the value of the first.
    EXPECT_FALSE(overridden.UpdateFeedURL.has_value());
    EXPECT_EQ(overridden.SorvenApiEndpoint, "https://api.example");
}

TEST(EnvironmentConstants, OnlyAWellFormedServiceTypeReplacesTheDefault) {
    test::TempDir dir;
    // The name between the underscore and ._tcp may have at most 15 characters: a to o is accepted
    // and a to p is not. An empty name, a leading hyphen, a space, another protocol or a value
    // that isn't text also brings back the default.
    const std::pair<const char*, const char*> cases[] = {
        {R"("_desk-2._tcp")", "_desk-2._tcp"},
        {R"("_abcdefghijklmno._tcp")", "_abcdefghijklmno._tcp"},
        {R"("_abcdefghijklmnop._tcp")", "_sorven-video._tcp"},  // 16 characters
        {R"("_-desk._tcp")", "_sorven-video._tcp"},
        {R"("_desk._udp")", "_sorven-video._tcp"},
        {R"("desk._tcp")", "_sorven-video._tcp"},
        {R"("_de sk._tcp")", "_sorven-video._tcp"},
        {R"("_._tcp")", "_sorven-video._tcp"},
        {R"(7)", "_sorven-video._tcp"},
    };
    for (const auto& [value, expected] : cases) {
        // The value is inserted as raw JSON, quotes included, which lets the last case supply a
        // number. Opening the stream truncates the file, so nothing of the previous case remains.
        std::ofstream(dir / "user.json") << R"({"BonjourTCPServiceType":)" << value << "}";
        EXPECT_EQ(EnvironmentConstants({dir / "user.json"}).BonjourTCPServiceType, expected) << value;
    }
}

// A user's file that is no regular file (a pipe nobody writes, a folder)
// or one far too large is left out at once, the files before it still
// read; a read of the pipe would wait for ever.
TEST(EnvironmentConstants, AnOverrideThatIsNoRegularFileOrTooLargeIsLeftOut) {
    test::TempDir dir;
    std::ofstream(dir / "shipped.json") << R"({"HostedLogKey":"abc"})";
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.json");
    // Valid JSON with a value of 2,097,152 characters, so its size is the only reason to leave it
    // out; if it were read, the key would no longer be "abc".
    std::ofstream(dir / "large.json") << R"({"HostedLogKey":")" << std::string(2 << 20, 'x') << R"("})";
    for (const char* name : {"pipe.json", "folder.json", "large.json"}) {
        EnvironmentConstants read({dir / "shipped.json", dir / name});
        EXPECT_EQ(read.HostedLogKey, "abc") << name;
        EXPECT_EQ(read.BonjourTCPServiceType, "_sorven-video._tcp") << name;
    }
}

TEST(EnvironmentConstants, ShippedFileIsFoundBesideTheBuildAndCarriesTheKeys) {
    auto files = EnvironmentConstants::configurationFiles();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::filesystem::exists(files.front())) << files.front();
    // Loads only the first file of the list, so a later override on the machine running the test
    // can't change the results.
    EnvironmentConstants shipped({files.front()});
    // Only the lengths are compared, so a key can be exchanged for another of equal length without
    // touching the test.
    EXPECT_EQ(shipped.HostedLogKey.size(), 32u);
    EXPECT_EQ(shipped.CrashReportingApiKey.size(), 36u);
    EXPECT_EQ(shipped.AnalyticsWriteKey.size(), 32u);
    EXPECT_TRUE(shipped.UpdateFeedURL.has_value());
}
