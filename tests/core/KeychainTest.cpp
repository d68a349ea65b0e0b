#include "kit/core/settings/Keychain.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/core/settings/KeychainStorage.h"
#include "kit/platform/InMemorySecretStore.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "support/TestSupport.h"

using namespace sorven;

namespace {

// Every process labels its items with its own identifier, so test runs and
// tests running side by side never share an item.
class KeychainEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EnvironmentConstants constants(std::vector<std::filesystem::path>{});
        constants.AppBundleIdentifier = "co.sorven.test." + makeUuidString();
        Constants::configureOnce(constants);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeychainEnvironment);

// The test Secret Service of scripts/test, and only that one: these tests
// must never write into the keyring of the user running them.
bool testSecretService() {
    if (!std::getenv("SORVEN_TEST_SECRET_SERVICE")) return false;
    std::string data;
    return SecretServiceStore().copyData({"probe", makeUuidString()}, data) == SecretStatus::itemNotFound;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct LogCapture {
    std::vector<Log::Entry> entries;
    Cancellable subscription = Log::logs().sink([this](const Log::Entry& e) { entries.push_back(e); });
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.message);
        return out;
    }
};

class KeychainOnSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(testSecretService(), "Secret Service (scripts/services/keyring.start)");
        SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    }
    void TearDown() override { SecretStore::setStandard(nullptr); }
    const std::string label = Keychain::itemLabel();
    std::string uniqueKey() { return "key-" + makeUuidString(); }
};

}  // namespace

TEST_F(KeychainOnSecretService, ANonAsciiStreamKeyRoundTripsAndToolsFindItByItsAttributes) {
    test::StreamKeyTurn turn;  // the one stream key item, shared with other processes' tests
    const std::string key = "live_ключ-🔑-Grüße-直播";
    Keychain::shared().set(key, Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::shared().string(Keychain::Key::streamKey), key);

    const auto found = run("secret-tool search label '" + label + "' account streamKey");
    EXPECT_NE(found.find("attribute.label = " + label), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.account = streamKey"), std::string::npos) << found;
    EXPECT_NE(found.find(std::string("schema = ") + SecretServiceStore::schemaName()), std::string::npos) << found;
    EXPECT_NE(found.find("secret = " + key), std::string::npos) << found;

    Keychain::shared().deleteObject(Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::shared().string(Keychain::Key::streamKey), std::nullopt);
    EXPECT_EQ(run("secret-tool search label '" + label + "' account streamKey").find("attribute.account"),
              std::string::npos);
}

TEST_F(KeychainOnSecretService, ASecondSetReplacesTheDataOfTheOneItemAndLogsNothing) {
    LogCapture log;
    const auto key = uniqueKey();
    Keychain::shared().set("first", key);
    Keychain::shared().set("second", key);
    EXPECT_EQ(Keychain::shared().string(key), "second");
    EXPECT_EQ(count(run("secret-tool search --all label '" + label + "' account " + key), "attribute.account"), 1u);
    Keychain::shared().deleteObject(key);
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.messages());
}

TEST_F(KeychainOnSecretService, AMissingItemReadsAsNothingAndDeletingItLogsNothing) {
    LogCapture log;
    const auto key = uniqueKey();
    EXPECT_EQ(Keychain::shared().string(key), std::nullopt);
    Keychain::shared().deleteObject(key);
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.messages());
}

TEST_F(KeychainOnSecretService, KeychainStorageStartsFromTheItemAndWritesChangesBack) {
    const auto key = uniqueKey();
    KeychainStorage empty("fallback", key);
    EXPECT_EQ(empty.wrappedValue(), "fallback");
    empty.setWrappedValue("edited");
    EXPECT_EQ(Keychain::shared().string(key), "edited");
    EXPECT_EQ(KeychainStorage("fallback", key).wrappedValue(), "edited");
    Keychain::shared().deleteObject(key);
}

TEST(Keychain, OnlyStreamKeyNamesAKey) {
    EXPECT_EQ(Keychain::key("streamKey"), Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::rawValue(Keychain::Key::streamKey), "streamKey");
    EXPECT_EQ(Keychain::key("StreamKey"), std::nullopt);
    EXPECT_EQ(Keychain::key(""), std::nullopt);
}

TEST(Keychain, FailuresAreLoggedWithTheirStatusAndSwallowed) {
    auto store = std::make_shared<InMemorySecretStore>();
    Keychain keychain(store);
    keychain.set("kept", "k");

    LogCapture log;
    store->failWith(SecretStatus::locked);
    keychain.set("lost", "k");
    EXPECT_EQ(keychain.string("k"), std::nullopt);
    keychain.deleteObject("k");
    EXPECT_EQ(log.messages(), std::vector<std::string>(
                                  3, "Unexpected keychain status: -25308: " + secretStatusText(SecretStatus::locked)));
    for (const auto& e : log.entries) EXPECT_EQ(e.level, Log::Level::error);

    store->failWith(std::nullopt);
    EXPECT_EQ(keychain.string("k"), "kept");  // a failed set leaves the item as it was
}

TEST(Keychain, EveryFailureSaysInWordsWhatIsMissingAndHowToMendIt) {
    const struct {
        SecretStatus status;
        const char* says;
    } cases[] = {{SecretStatus::notAvailable, "no unlocked Secret Service keyring is available"},
                 {SecretStatus::locked, "keyring is locked. Unlock it"},
                 {SecretStatus::failed, "could not complete the request"}};
    for (const auto& c : cases) {
        auto store = std::make_shared<InMemorySecretStore>();
        store->failWith(c.status);
        LogCapture log;
        Keychain(store).set("value", "k");
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].rfind(
                      "Unexpected keychain status: " + std::to_string(static_cast<int>(c.status)) + ": ", 0),
                  0u)
            << log.messages()[0];
        EXPECT_NE(log.messages()[0].find(c.says), std::string::npos) << log.messages()[0];
    }
    for (auto quiet : {SecretStatus::success, SecretStatus::duplicateItem, SecretStatus::itemNotFound})
        EXPECT_EQ(secretStatusText(quiet), "");
}

TEST(Keychain, TextThatIsNotUtf8NeverEntersOrLeavesTheKeychain) {
    auto store = std::make_shared<InMemorySecretStore>();
    Keychain keychain(store);
    LogCapture log;
    keychain.set("bad \xc3\x28", "k");
    std::string data;
    EXPECT_EQ(store->copyData({Keychain::itemLabel(), "k"}, data), SecretStatus::itemNotFound);

    store->add({Keychain::itemLabel(), "raw"}, "\xff\xfe");
    EXPECT_EQ(keychain.string("raw"), std::nullopt);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Could not convert string to utf8 data",
                                                        "Could not convert keychain data to string"}));
}

TEST(Utf8Text, OnlyWellFormedTextPasses) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"plain", true},
        {"Grüße ключ 直播 🔑", true},
        {"\xc3", false},              // cut short
        {"\xc3\x28", false},          // bad continuation
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xed\xa0\x80", false},      // UTF-16 surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xff", false},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF itself
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(utf8::isValid(text), valid) << ::testing::PrintToString(text);
}
