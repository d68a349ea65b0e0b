/*
 * Checks which settings survive a process, which fall back to defaults, and where each is stored.
 * Tests about persistence start child processes in a named role; a child configures itself, reads
 * or changes settings, and writes what it reads as JSON to a file that the parent parses. An
 * Account keeps the folders and the keychain label the same between its children, so one child can
 * see what another left. The other tests use the settings of this process directly, in private
 * folders and with tokens in memory. They share that one store, so several put a setting into a
 * known state first.
 */
#include "kit/settings/PersistentSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/SettingsTestProcess.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/platform/InMemorySecretStore.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/StandardDefaults.h"
#include "support/TestSupport.h"

using namespace sorven;
using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty string, so callers that search the text must first
// rule that out.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool secretServiceForTests() { return std::getenv("SORVEN_TEST_SECRET_SERVICE") != nullptr; }

// Children take their keychain label from SORVEN_TEST_BUNDLE_ID, so tests
// running at the same time never share keychain items. Without the test
// Secret Service they keep tokens in memory rather than reach for the
// user's own keyring.
void configureConstantsForChild() {
    // The label and the secret store are put in place here, before the role touches its first
    // setting.
    EnvironmentConstants constants(std::vector<std::filesystem::path>{});
    if (const char* bundle = std::getenv("SORVEN_TEST_BUNDLE_ID")) constants.AppBundleIdentifier = bundle;
    Constants::configureOnce(constants);
    if (secretServiceForTests())
        SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    else
        SecretStore::setStandard(std::make_shared<InMemorySecretStore>());
}

// Turns a setting without a value into JSON null, so the parent can tell it from an empty string
// or false.
template <class T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// What a process reads from every setting, written to SORVEN_RESULT_FILE.
int dumpSettings() {
    using P = PersistentSettings;
    // Each role that succeeds ends in this report, so the parent can compare the results of
    // different roles key by key.
    json out;
    out["libraryLocation"] = orNull(P::libraryLocation().wrappedValue());
    out["streamURL"] = orNull(P::streamURL().wrappedValue());
    out["signedVideos"] = orNull(P::signedVideos().wrappedValue());
    out["accessToken"] = orNull(P::accessToken().wrappedValue());
    out["refreshToken"] = orNull(P::refreshToken().wrappedValue());
    out["shouldShowLibraryNotification"] = orNull(P::shouldShowLibraryNotification().wrappedValue());
    out["selectedAudioDevice"] = orNull(P::selectedAudioDevice().wrappedValue());
    out["audioIsMuted"] = orNull(P::audioIsMuted().wrappedValue());
    auto date = P::lastOpenedLibraryDate().wrappedValue();
    // JSON has no date type, so the date goes out as the clock's raw tick count since its epoch.
    out["lastOpenedLibraryDate"] = date ? json(date->time_since_epoch().count()) : json(nullptr);
    out["cameraGridOn"] = orNull(P::cameraGridOn().wrappedValue());
    out["watermarkOn"] = orNull(P::watermarkOn().wrappedValue());
    out["selectedBitrate"] = orNull(P::selectedBitrate().wrappedValue());
    out["alwaysOnTop"] = orNull(P::alwaysOnTop().wrappedValue());
    out["lastLaunchedVersion"] = orNull(P::lastLaunchedVersion().wrappedValue());
    out["lastOpenedTimelinePath"] = orNull(P::lastOpenedTimelinePath().wrappedValue());
    out["appAddedToPrivacyScreenPermissionList"] = orNull(P::appAddedToPrivacyScreenPermissionList().wrappedValue());
    out["cameraHistory"] = orNull(P::cameraHistory().wrappedValue());
    out["usePeerToPeer"] = P::usePeerToPeer();
    out["deviceID"] = P::deviceID();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the process returns its status.
    std::ofstream(std::getenv("SORVEN_RESULT_FILE")) << out.dump();
    return 0;
}

int childDump() {
    configureConstantsForChild();
    return dumpSettings();
}

// A first run: picks a bit rate, turns peer-to-peer on and, when given a
// token, signs in; then reports what it reads.
int childWrite() {
    configureConstantsForChild();
    PersistentSettings::selectedBitrate().setWrappedValue(Bitrate::high);
    PersistentSettings::setUsePeerToPeer(true);
    if (const char* token = std::getenv("SORVEN_TEST_TOKEN")) {
        PersistentSettings::accessToken().setWrappedValue(std::string(token));
        // The suffix makes the two tokens differ, so a mix-up between them would show in the
        // parent's checks.
        PersistentSettings::refreshToken().setWrappedValue(std::string(token) + "-refresh");
    }
    // The tokens reach the keychain on its own thread; the process ends only
    // once they have, as the application does.
    if (!Keychain::finishPendingWork(std::chrono::seconds(60))) return 91;
    return dumpSettings();
}

// Clears both tokens and then reports. It relies on the store that an earlier child of the same
// account filled.
int childSignOut() {
    configureConstantsForChild();
    PersistentSettings::accessToken().setWrappedValue(std::nullopt);
    PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
    // Removal must reach the keychain as well before the process ends. If it takes longer than 60
    // seconds, the status 91 fails the zero check in Account::run.
    if (!Keychain::finishPendingWork(std::chrono::seconds(60))) return 91;
    return dumpSettings();
}

// Runs during static initialisation, before main. The names in the map are the ones tests pass to
// Account::run. googletest takes ownership of the environment and sets environments up in order of
// registration, so this one comes before kPrivate.
const auto* const kRoles = ::testing::AddGlobalTestEnvironment(
    new test::SettingsChildRoles({{"dump", childDump}, {"write", childWrite}, {"signOut", childSignOut}}));

// In this process the settings live in private folders and the tokens in
// memory (the keychain's own tests use the real Secret Service).
class PrivateSettingsEnvironment : public ::testing::Environment {
public:
    // Sets the folder variables first, so that whatever the later calls read from them already
    // points into the temporary folder.
    void SetUp() override {
        home_ = std::make_unique<test::TempDir>();
        ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
        test::configureConstantsForTests();
        SecretStore::setStandard(std::make_shared<InMemorySecretStore>());
    }

private:
    // Made in SetUp rather than at static initialisation, and kept as a member so that the folder
    // object lives on while the tests run.
    std::unique_ptr<test::TempDir> home_;
};
const auto* const kPrivate = ::testing::AddGlobalTestEnvironment(new PrivateSettingsEnvironment);

// One user account for child processes: its own settings and data folders.
struct Account {
    test::TempDir home;
    // Chosen once per account, so a later child looks for tokens under the same label that an
    // earlier child used.
    std::string bundleID = "co.sorven.test." + makeUuidString();

    // Follows from the XDG_CONFIG_HOME that run() gives the child.
    std::filesystem::path settingsFile() const { return home.path() / "config" / "sorven" / "settings.json"; }

    // Starts this test program again in the given role and returns the child's report. Entries in
    // extra reach the child as environment variables, except that the four names set below always
    // win.
    json run(const std::string& role, std::map<std::string, std::string> extra = {}) {
        const auto result = home.path() / ("result-" + role + ".json");
        extra["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        extra["XDG_DATA_HOME"] = (home.path() / "data").string();
        extra["SORVEN_TEST_BUNDLE_ID"] = bundleID;
        extra["SORVEN_RESULT_FILE"] = result.string();
        // The file name depends only on the role, so a second "dump" would otherwise find the
        // first one's result if the child died before writing.
        std::filesystem::remove(result);
        int status = test::runSelf(role, extra);
        EXPECT_EQ(status, 0) << role;
        // With exceptions turned off, a missing or cut-off result gives a discarded JSON value
        // instead of a throw; the status check above has then usually reported the cause.
        return json::parse(readFile(result), nullptr, false);
    }
};

// Keeps what a publisher delivers, beginning with the current value. The callback holds the
// address of this object, so an instance must stay where it was built and not be copied or moved.
template <class T>
struct Recorded {
    // Must be declared before the subscription: the sink can deliver a value while the constructor
    // is still running, and on destruction the subscription goes first, while the list still
    // exists.
    std::vector<std::optional<T>> values;
    Cancellable subscription;
    explicit Recorded(const AnyPublisher<std::optional<T>>& publisher)
        : subscription(publisher.sink([this](const std::optional<T>& v) { values.push_back(v); })) {}
};

}  // namespace

TEST(PersistentSettings, AFreshAccountReadsEveryDefault) {
    Account account;
    auto read = account.run("dump");
    // The device identifier is left out because it differs for each account. The library path is
    // built from the data folder that Account::run hands to the child.
    const json expected = {
        {"libraryLocation", (account.home.path() / "data").string() + "/co.sorven.library"},
        {"streamURL", ""},
        {"signedVideos", json::object()},
        {"accessToken", nullptr},
        {"refreshToken", nullptr},
        {"shouldShowLibraryNotification", true},
        {"selectedAudioDevice", nullptr},
        {"audioIsMuted", false},
        {"lastOpenedLibraryDate", nullptr},
        {"cameraGridOn", false},
        {"watermarkOn", true},
        {"selectedBitrate", {{"medium", json::object()}}},
        {"alwaysOnTop", false},
        {"lastLaunchedVersion", nullptr},
        {"lastOpenedTimelinePath", nullptr},
        {"appAddedToPrivacyScreenPermissionList", false},
        {"cameraHistory", json::array()},
        {"usePeerToPeer", false},
    };
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(read[key], value) << key;
    // Reading the defaults stores nothing but the new device identifier.
    auto file = json::parse(readFile(account.settingsFile()));
    // Compares the whole object, so a default written back by mere reading would fail here.
    EXPECT_EQ(file["values"], (json{{"deviceID", read["deviceID"]}}));
}

TEST(PersistentSettings, ASecondProcessReadsWhatTheFirstWroteButNotPeerToPeer) {
    Account account;
    auto first = account.run("write");
    EXPECT_EQ(first["selectedBitrate"], (json{{"high", json::object()}}));
    // The process that turned it on does see it on; only the next process starts with it off
    // again.
    EXPECT_EQ(first["usePeerToPeer"], true);

    auto file = json::parse(readFile(account.settingsFile()));
    EXPECT_EQ(file["values"]["selectedBitrate"], (json{{"high", json::object()}}));
    EXPECT_EQ(file["kinds"]["selectedBitrate"], "json");
    // Looks at the raw text too: the value has to be a nested object, not a string holding escaped
    // JSON.
    EXPECT_NE(readFile(account.settingsFile()).find("\"selectedBitrate\":{\"high\":{}}"), std::string::npos);

    auto second = account.run("dump");
    EXPECT_EQ(second["selectedBitrate"], (json{{"high", json::object()}}));
    // Peer-to-peer is back at its default while the bit rate and the device identifier carry over,
    // so the second process did read the same file.
    EXPECT_EQ(second["usePeerToPeer"], false);
    EXPECT_EQ(second["deviceID"], first["deviceID"]);
    EXPECT_TRUE(std::regex_match(second["deviceID"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
}

TEST(PersistentSettings, TokensLiveInTheKeychainAndNeverInTheSettingsFile) {
    // Without the Secret Service each child keeps its tokens in its own memory, and the second
    // process could not read them back.
    SORVEN_REQUIRE_SERVICE(secretServiceForTests(), "Secret Service (scripts/services/keyring.start)");
    Account account;
    const std::string token = "token-" + makeUuidString();
    auto first = account.run("write", {{"SORVEN_TEST_TOKEN", token}});
    EXPECT_EQ(first["accessToken"], token);

    auto second = account.run("dump");
    EXPECT_EQ(second["accessToken"], token);
    EXPECT_EQ(second["refreshToken"], token + "-refresh");
    const auto text = readFile(account.settingsFile());
    // An empty text would let the three searches below succeed without proving anything.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find("accessToken"), std::string::npos);
    EXPECT_EQ(text.find("refreshToken"), std::string::npos);

    auto signedOut = account.run("signOut");
    EXPECT_EQ(signedOut["accessToken"], nullptr);
    // A fresh process has to find nothing either, which shows that the removal reached the
    // keychain and not just the memory of the child that signed out.
    EXPECT_EQ(account.run("dump")["refreshToken"], nullptr);
}

TEST(PersistentSettings, DeviceIDIsMadeOnceAndStored) {
    auto id = PersistentSettings::deviceID();
    std::string fromThread;
    // The join on the same line makes the second read finish before the comparison, so this checks
    // that the identifier is the same on another thread, not that two first reads can race.
    std::thread([&] { fromThread = PersistentSettings::deviceID(); }).join();
    EXPECT_EQ(id, fromThread);
    EXPECT_EQ(id, PersistentSettings::deviceID());
    EXPECT_EQ(standardDefaults().object("deviceID"), DefaultsStore::Value::plain(id));
}

TEST(PersistentSettings, UpdateAvailableCamerasAppendsOnlyNewIdentifiersOnce) {
    auto& history = PersistentSettings::cameraHistory();
    const std::string local = "local-" + makeUuidString(), phone = "phone-" + makeUuidString();
    // Puts one identifier into the history beforehand, so that of the next list only the phone is
    // new.
    PersistentSettings::updateAvailableCameras({local});
    auto before = history.wrappedValue().value();

    Recorded<std::vector<std::string>> r(history.projectedValue());
    PersistentSettings::updateAvailableCameras({phone, local});
    auto after = history.wrappedValue().value();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), phone);
    EXPECT_EQ(r.values.size(), 2u);  // the current value, then one change

    PersistentSettings::updateAvailableCameras({});
    const std::string twice = "twice-" + makeUuidString();
    PersistentSettings::updateAvailableCameras({twice, twice});
    // Counts from the 2 above: the empty list adds no change and the list with the repeated
    // identifier adds one, which makes 3.
    EXPECT_EQ(r.values.size(), 3u);
    EXPECT_EQ(history.wrappedValue().value().back(), twice);
    EXPECT_EQ(std::count(r.values.back()->begin(), r.values.back()->end(), twice), 1);
}

TEST(PersistentSettings, AFloodOfAnnouncedCamerasKeepsTheHistoryBoundedWithOneWritePerList) {
    auto& history = PersistentSettings::cameraHistory();
    // Other tests in this process write to the same history, so it is emptied to make the counts
    // below predictable.
    history.setWrappedValue(std::vector<std::string>{});
    const std::string myPhone = "my-phone-" + makeUuidString();
    PersistentSettings::updateAvailableCameras({myPhone});

    // Twelve links, each announcing a new phone of the longest kept id, 34
    // times over, while the user's phone stays connected.
    Recorded<std::vector<std::string>> r(history.projectedValue());
    std::string newest;
    for (int round = 0; round < 34; ++round) {
        std::vector<std::string> listed{myPhone};
        for (int link = 0; link < 12; ++link) {
            newest = std::to_string(round) + "-" + std::to_string(link) + "-";
            // Pads the identifier to exactly the longest allowed length. With a limit of 256,
            // "0-0-" gets 252 fillers, and the round and link in front keep all 408 identifiers
            // different.
            newest += std::string(PersistentSettings::maximumCameraIDLength - newest.size(), 'x');
            listed.push_back(newest);
        }
        PersistentSettings::updateAvailableCameras(listed);
    }
    // One value on subscribing, then one for each of the 34 rounds, although every round brings 12
    // new identifiers.
    EXPECT_EQ(r.values.size(), 1u + 34u) << "one write for each list, not one for each new camera";
    const auto kept = history.wrappedValue().value();
    EXPECT_EQ(kept.size(), PersistentSettings::maximumCameraHistory);
    // It is the oldest entry and would be the first to fall out, but it is in each list and
    // present cameras are kept.
    EXPECT_NE(std::find(kept.begin(), kept.end(), myPhone), kept.end()) << "the phone in use stays";
    EXPECT_EQ(kept.back(), newest);
    // 64 ids of 256 characters and the rest of the settings: not 100 KB.
    EXPECT_LT(std::filesystem::file_size(standardDefaults().file()), 24u * 1024);

    // Identifiers no phone of the link could announce are not kept.
    const std::vector<std::string> unusable{"", std::string(PersistentSettings::maximumCameraIDLength + 1, 'y'),
                                            "bad \xff"};
    // None of the three can enter the history: one is empty, one is a single character over the
    // limit, and one has a byte that is not valid UTF-8.
    PersistentSettings::updateAvailableCameras(unusable);
    EXPECT_EQ(r.values.size(), 1u + 34u) << "nothing new, nothing written";
    EXPECT_EQ(history.wrappedValue().value(), kept);
}

TEST(PersistentSettings, AnOverlongStoredHistoryStillLoadsAndIsTrimmedToItsNewestEntries) {
    // As an older version left it: thousands of entries, repeats, an id no
    // link reads.
    std::vector<std::string> stored;
    for (int i = 0; i < 5000; ++i) stored.push_back("camera-" + std::to_string(i));
    stored.push_back("camera-4999");
    stored.push_back(std::string(4096, 'z'));
    auto& history = PersistentSettings::cameraHistory();
    // Written straight to the store, because going through updateAvailableCameras would trim the
    // list at once.
    ASSERT_TRUE(standardDefaults().set("cameraHistory", DefaultsStore::Value::plain(stored)));
    EXPECT_EQ(history.wrappedValue()->size(), stored.size()) << "read as it is";

    // An identifier that is already stored is enough to start the trimming; nothing new has to be
    // announced.
    PersistentSettings::updateAvailableCameras({"camera-10"});
    const auto trimmed = history.wrappedValue().value();
    ASSERT_EQ(trimmed.size(), PersistentSettings::maximumCameraHistory);
    EXPECT_EQ(trimmed.front(), "camera-10") << "present now, so kept";
    // One place goes to camera-10, which leaves the limit minus one for the newest entries. With a
    // limit of 64 these are camera-4937 to camera-4999, 63 in all.
    EXPECT_EQ(trimmed[1], "camera-" + std::to_string(5000 - PersistentSettings::maximumCameraHistory + 1));
    // The repeat of this identifier has been merged and the 4096-character one after it dropped,
    // so it ends the list.
    EXPECT_EQ(trimmed.back(), "camera-4999");
}

TEST(PersistentSettings, ClearingASettingBringsBackItsDefault) {
    auto& location = PersistentSettings::libraryLocation();
    const auto fallback = location.defaultValue().value();
    EXPECT_TRUE(fallback.ends_with("/co.sorven.library"));
    // Catches a doubled slash where the data folder and the library name are joined.
    EXPECT_EQ(fallback.find("//"), std::string::npos);
    location.setWrappedValue("/media/library");
    EXPECT_EQ(location.wrappedValue(), "/media/library");
    location.setWrappedValue(std::nullopt);
    EXPECT_EQ(location.wrappedValue(), fallback);
    // Clearing removes the stored entry instead of writing the default into it, so the default
    // applies again on the next read.
    EXPECT_EQ(standardDefaults().object("libraryLocation"), std::nullopt);
}

TEST(PersistentSettings, TokenStreamsFollowSignInAndSignOut) {
    auto& token = PersistentSettings::accessToken();
    // The in-memory store is shared with other tests, so this signs out first to fix the value the
    // stream begins with.
    token.setWrappedValue(std::nullopt);
    Recorded<std::string> r(token.projectedValue());
    token.setWrappedValue("signed-in");
    EXPECT_EQ(token.wrappedValue(), "signed-in");
    token.setWrappedValue(std::nullopt);
    EXPECT_EQ(token.wrappedValue(), std::nullopt);
    EXPECT_EQ(r.values, (std::vector<std::optional<std::string>>{std::nullopt, "signed-in", std::nullopt}));
    EXPECT_EQ(standardDefaults().object("accessToken"), std::nullopt);
}

TEST(PersistentSettings, StructuredSettingsReadTheirJsonForms) {
    auto& device = PersistentSettings::selectedAudioDevice();
    // Without a unique identifier there is no device, even when a name is given.
    EXPECT_EQ(SelectedAudioDevice::make(std::nullopt, "Mic"), std::nullopt);
    device.setWrappedValue(SelectedAudioDevice::make("usb-7", "Desk Mic"));
    EXPECT_EQ(standardDefaults().object("selectedAudioDevice"),
              DefaultsStore::Value::structured(json{{"uniqueID", "usb-7"}, {"name", "Desk Mic"}}));

    // Unknown keys are ignored, but a missing name or an identifier of the wrong type makes the
    // whole device read as nothing, without an error.
    const std::vector<std::pair<json, std::optional<SelectedAudioDevice>>> cases{
        {json{{"uniqueID", "u"}, {"name", "n"}, {"extra", 1}}, SelectedAudioDevice{"u", "n"}},
        {json{{"uniqueID", "u"}}, std::nullopt},
        {json{{"uniqueID", 5}, {"name", "n"}}, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        standardDefaults().set("selectedAudioDevice", DefaultsStore::Value::structured(stored));
        EXPECT_EQ(device.wrappedValue(), expected) << stored.dump();
    }

    const std::vector<std::pair<Bitrate, std::uint64_t>> megabits{
        {Bitrate::low, 10}, {Bitrate::medium, 25}, {Bitrate::high, 100}};
    for (const auto& [bitrate, expected] : megabits) EXPECT_EQ(bitrateInMegabits(bitrate), expected);
}
