/*
 * Builds the constants record in layers: fixed values first, then the settings of each JSON file
 * in list order, so a later file overrides an earlier one key by key. A file that cannot be used
 * is skipped and the values gathered so far stay. Unless the caller passes its own list, the files
 * are the shipped one followed by the user's.
 */
#include "kit/core/EnvironmentConstants.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/core/XdgPaths.h"
#include "kit/core/helpers/LoadedImage.h"
#include "kit/platform/PlatformLog.h"
#include "kit/platform/RegularFile.h"

namespace sorven {

namespace {

// Far more than the few keys and addresses the file holds.
constexpr std::size_t maximumFileSize = 1 << 20;

// A DNS-SD service type of the form "_name._tcp": 1 to 15 letters, digits or
// hyphens, not starting or ending with a hyphen.
bool isServiceType(const std::string& type) {
    const std::string suffix = "._tcp";
    // The length test guarantees at least one character between the underscore and the suffix,
    // which front() and back() below rely on. The shortest text that passes is seven characters,
    // such as "_a._tcp".
    if (type.size() < 2 + suffix.size() || type[0] != '_' || !type.ends_with(suffix)) return false;
    // Cuts off the leading underscore and the five-character suffix: "_sorven-video._tcp" leaves
    // "sorven-video", 12 characters.
    const auto name = std::string_view(type).substr(1, type.size() - 1 - suffix.size());
    if (name.size() > 15 || name.front() == '-' || name.back() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    });
}

// Changes only the fields whose keys are present, which is what lets several files be applied to
// the same record one after another.
void applySettings(EnvironmentConstants& c, const nlohmann::json& j) {
    auto text = [&](const char* key, std::string& field) {
        // A missing key or a value that is not a string keeps the earlier value, while an empty
        // string replaces it.
        if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
    };
    text("CrashReportingApiKey", c.CrashReportingApiKey);
    text("HostedLogKey", c.HostedLogKey);
    text("HostedLogEndpoint", c.HostedLogEndpoint);
    text("AnalyticsWriteKey", c.AnalyticsWriteKey);
    text("AnalyticsEndpoint", c.AnalyticsEndpoint);
    text("SigningKeyScrambled", c.SigningKeyScrambled);
    text("SigningKeyMask", c.SigningKeyMask);
    std::string accounts;
    if (auto it = j.find("SorvenAccountsEndpoint"); it != j.end() && it->is_string()) {
        accounts = it->get<std::string>();
        c.SorvenAccountsEndpoint = accounts;
        // The four page addresses are rebuilt whenever a file sets the base, so they cannot keep
        // pointing at an earlier file's host. The paths are appended as they are, so a base ending
        // in a slash would yield a double slash.
        c.SorvenAccountsLoginEndpoint = accounts + "/login";
        c.SorvenAccountsCalendarEndpoint = accounts + "/calendar";
        c.SorvenAccountsRegisterEndpoint = accounts + "/signup";
        c.SorvenAccountsDirectLoginEndpoint = accounts + "/direct-login";
    }
    text("SorvenApiEndpoint", c.SorvenApiEndpoint);
    text("SorvenShareEndpoint", c.SorvenShareEndpoint);
    // Lets several instances on one network (test runs, a studio's second
    // desk) keep their phones apart; anything malformed keeps the default.
    if (auto it = j.find("BonjourTCPServiceType"); it != j.end() && it->is_string() && isServiceType(*it))
        c.BonjourTCPServiceType = it->get<std::string>();
    // Unlike the text settings, a key that is present but empty or not a string, such as null,
    // clears the address; only a missing key keeps it.
    if (auto it = j.find("UpdateFeedURL"); it != j.end()) {
        if (it->is_string() && !it->get<std::string>().empty())
            c.UpdateFeedURL = it->get<std::string>();
        else
            c.UpdateFeedURL.reset();
    }
}

// Must run before any file is applied, since it would overwrite their settings. Of the fields set
// here, only BonjourTCPServiceType can be changed by a file.
void setFixedValues(EnvironmentConstants& c) {
    c.DALprefix = "Sorven Camera";
    c.HALprefix = "Sorven Audio";
    c.HALchannelCount = 1;
    c.Manufacturer = "Sorven Technologies";
    c.AppBundleIdentifier = "co.sorven.mac";
    c.BonjourTCPServiceType = "_sorven-video._tcp";
    c.cameraPluginName = "SorvenPlugin";
    c.DALname = "Sorven Camera";
    c.DALuniqueID = "76E705AB-8B95-4A3C-AB25-F4C3E612D12C";
    c.HALname = "Sorven Audio";
    c.HostedLogHostname = "production";
    c.SorvenApiVersion = "v1";
    c.USBPort = 62056;
    c.libraryFolderName = "co.sorven.library";
    c.localNetworkPort = 31053;
    c.UnixSocketPath = "/var/tmp/co.sorven.socket";
    c.ScenesFilename = "Sorven-Scenes";
    c.ScenesVersion = "1.0.2";
    c.ProductName = "Sorven";
}

}  // namespace

EnvironmentConstants::EnvironmentConstants() : EnvironmentConstants(configurationFiles()) {}

EnvironmentConstants::EnvironmentConstants(const std::vector<std::filesystem::path>& files) {
    setFixedValues(*this);
    for (const auto& file : files) {
        // Read as any file of the user's is: a named pipe or a device put
        // here would otherwise hold every start for ever.
        RegularFileFailure failure;
        const auto text = readRegularFile(file, maximumFileSize, failure);
        if (!text) {
            // A file that does not exist is an ordinary case and is passed over silently; other
            // read failures are logged.
            if (failure.code != ENOENT)
                platformLog(PlatformLogLevel::error,
                            "The settings file " + file.string() + " is left out: " + failure.reason);
            continue;
        }
        // With exceptions off, malformed text gives a discarded value, for which is_object() is
        // false, so it takes the same branch as valid JSON of another kind.
        auto j = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (j.is_object())
            applySettings(*this, j);
        else
            platformLog(PlatformLogLevel::error,
                        "The settings file " + file.string() + " is left out: it is not a JSON object");
    }
}

std::vector<std::filesystem::path> EnvironmentConstants::configurationFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path rel = std::filesystem::path("share") / "sorven" / "environment.json";
    auto dir = loadedImageDirectory();
    std::filesystem::path shipped;
    // Looks one level above the image's directory: an image in "prefix/bin" finds
    // "prefix/share/sorven/environment.json". The install prefix is used without checking that the
    // file exists, as the constructor tolerates a missing one.
    if (!dir.empty() && std::filesystem::exists(dir.parent_path() / rel))
        shipped = dir.parent_path() / rel;
    else
        shipped = std::filesystem::path(SORVEN_INSTALL_PREFIX) / rel;
    files.push_back(shipped);
    // Comes last so that the user's values win over the shipped ones.
    files.push_back(xdgConfigHome() / "sorven" / "environment.json");
    return files;
}

}  // namespace sorven
