/*
 * Checks the text report about the system and its way to the clipboard. Some tests pass a
 * hand-made JSON profile, or none, and compare the exact text; another builds the report of the
 * machine it runs on and holds it against /etc/os-release. Copying finishes later, through a
 * callback on the main loop, so those tests pump the loop until the callback has stored its
 * message. The clipboard is a process-wide setting, which the fixture clears after every test.
 */
#include "kit/core/diagnostics/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/core/BuildInfo.h"
#include "kit/core/diagnostics/Clipboard.h"
#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

using namespace sorven;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string rule = "-----------------------------\n";

// Takes version and build number from BuildInfo, so the expected texts follow the build without
// edits here.
std::string header() {
    return rule + "Sorven App\n" + rule + "V. " + BuildInfo::version() + " build number " + BuildInfo::buildNumber() +
           "\n\n";
}

// Notes the order of the calls as well as the text. The contents start as "earlier", so a copy
// that never arrives is visible.
class RecordingClipboard : public Clipboard {
public:
    void clearContents() override { events.push_back("clear"); }
    void setString(const std::string& text) override {
        events.push_back("set");
        contents = text;
    }
    std::vector<std::string> events;
    std::string contents = "earlier";
};

class DiagnosticsReportTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    // CopyingWithoutAClipboardReportsIt depends on no clipboard being left over from another test.
    void TearDown() override { Clipboard::setGeneral(nullptr); }
};

}  // namespace

TEST_F(DiagnosticsReportTest, SectionsFollowTheTableAndRenderTheirFirstEntry) {
    // A json object keeps its keys sorted, which puts SPHardwareDataType before
    // SPSoftwareDataType. The expected text has them the other way round, so the order must come
    // from the report's own table.
    const json profile = {
        {"SPHardwareDataType", json::array({{{"cpu_type", "Test CPU"}, {"number_processors", 8}}})},
        {"SPSoftwareDataType", json::array({{{"os_version", "Debian"}}, {{"os_version", "ignored"}}})},
        {"SPCameraDataType", json::array()},
        {"SPMemoryDataType", "not an array"},
        {"SPNVMeDataType", json::array({1, 2})},
        {"SPUnlistedType", json::array({{{"x", 1}}})},
    };
    // The empty array, the string, the array of numbers and the unlisted type leave no trace, not
    // even a title. One extra line break stands between two sections and none after the last.
    const std::string expected = header() + rule + "System software\n" + rule + " os_version : Debian\n\n" + "\n" +
                                 rule + "Hardware\n" + rule + " cpu_type : Test CPU\n number_processors : 8\n\n";
    EXPECT_EQ(DiagnosticsReport::makeSystemDebugInfoString(profile), expected);
}

TEST_F(DiagnosticsReportTest, OnlyHardwareGivesTheHeaderAndOneSection) {
    const json profile = {{"SPHardwareDataType", json::array({{{"machine_model", "Box"}}})}};
    EXPECT_EQ(DiagnosticsReport::makeSystemDebugInfoString(profile),
              header() + rule + "Hardware\n" + rule + " machine_model : Box\n\n");
    // An empty profile is still a profile: it gives the bare header, while a missing one throws,
    // as the next test shows.
    EXPECT_EQ(DiagnosticsReport::makeSystemDebugInfoString(json::object()), header());
}

TEST_F(DiagnosticsReportTest, NoProfileIsAnError) {
    try {
        DiagnosticsReport::makeSystemDebugInfoString(std::nullopt);
        FAIL() << "expected an error";
    } catch (const DiagnosticsError& error) {
        EXPECT_STREQ(error.what(), "Failed to fetch system info");
    }
}

TEST_F(DiagnosticsReportTest, ReportOfThisMachineHasTheProductVersionAndLinuxSections) {
    const auto started = MonotonicTime::now();
    const std::string report = DiagnosticsReport::makeSystemDebugInfoString();
    // The only helper program runs under a 3 s time-out; reading files is quick.
    EXPECT_LT(MonotonicTime::now() - started, 20s);

    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with".
    EXPECT_EQ(report.rfind(header(), 0), 0u);
    EXPECT_NE(report.find(rule + "System software\n" + rule), std::string::npos);
    EXPECT_NE(report.find(rule + "Hardware\n" + rule), std::string::npos);
    EXPECT_NE(report.find(rule + "Memory\n" + rule), std::string::npos);
    EXPECT_NE(report.find(" kernel_version : Linux "), std::string::npos);
    EXPECT_NE(report.find(" number_processors : "), std::string::npos);
    EXPECT_NE(report.find(" total_memory : "), std::string::npos);

    std::ifstream osRelease("/etc/os-release");
    std::string line;
    while (std::getline(osRelease, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // "PRETTY_NAME=" is 12 characters long. The value may be quoted, and then the first
            // and last characters are cut off.
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
            EXPECT_NE(report.find(" os_version : " + name + "\n"), std::string::npos) << report;
        }
}

TEST_F(DiagnosticsReportTest, CopyingReplacesTheClipboardOnTheMainLoop) {
    auto clipboard = std::make_shared<RecordingClipboard>();
    Clipboard::setGeneral(clipboard);
    std::optional<std::string> error;
    bool onMainLoop = false;
    // An empty message means success, so an optional is needed to tell "succeeded" from "not
    // called yet".
    DiagnosticsReport::copySystemDebugInfoToClipboard([&](std::string e) {
        onMainLoop = MainLoop::shared().isCurrent();
        error = std::move(e);
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return error.has_value(); }, 30s));
    EXPECT_EQ(*error, "");
    EXPECT_TRUE(onMainLoop);
    // Clearing has to come before setting.
    EXPECT_EQ(clipboard->events, (std::vector<std::string>{"clear", "set"}));
    EXPECT_EQ(clipboard->contents.rfind(header(), 0), 0u);
}

TEST_F(DiagnosticsReportTest, CopyingWithoutAClipboardReportsIt) {
    std::optional<std::string> error;
    // The failure arrives through the same callback as a success, not as an exception.
    DiagnosticsReport::copySystemDebugInfoToClipboard([&](std::string e) { error = std::move(e); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return error.has_value(); }, 30s));
    EXPECT_EQ(*error, "No clipboard available");
}
