/*
 * Checks the Keychain and the settings built on it against three kinds of store: one in memory
 * that can be told to fail, one that blocks behind a gate, and a real Secret Service. Scenarios
 * that need a D-Bus session of their own run in a child process, because the bus address comes
 * from the environment; the child writes its answers to a file and the parent compares them. The
 * standard store is shared by the whole process, so whoever sets it puts nullptr back. Log
 * messages are captured to prove which failures are reported.
 */
#include "kit/settings/Keychain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "core/SettingsTestProcess.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/platform/InMemorySecretStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/KeychainStorage.h"
#include "kit/settings/KeychainUserDefault.h"
#include "support/PrivateKeyring.h"
#include "support/SilentSecretService.h"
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
// Registered while globals are initialised, so it is in place before any test runs. googletest
// takes ownership of the object, and the variable exists only to carry the initialiser.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeychainEnvironment);

// The test Secret Service of scripts/test, and only that one: these tests
// must never write into the keyring of the user running them.
bool testSecretService() {
    // Checked first, so without the variable no keyring is contacted at all.
    if (!std::getenv("SORVEN_TEST_SECRET_SERVICE")) return false;
    std::string data;
    // Asking for a random account must answer "not found". Any other status, such as a locked or
    // absent keyring, means the service cannot be used.
    return SecretServiceStore().copyData({"probe", makeUuidString()}, data) == SecretStatus::itemNotFound;
}

// Returns what the command printed, standard error included, or an empty string if it could not be
// started. The exit status is not reported. The command passes through a shell, so callers quote
// their arguments.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Counts occurrences by resuming one character after each hit, so overlapping ones count too: "aa"
// is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Collects log entries from its construction on. The callback holds the object's address, so a
// capture must stay where it was created. The entries are declared before the subscription because
// the callback writes to them.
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
    // googletest calls this even if SetUp ended early, when no store has been set.
    void TearDown() override { SecretStore::setStandard(nullptr); }
    const std::string label = Keychain::itemLabel();
    // A fresh key per test keeps items left by one test out of the next.
    std::string uniqueKey() { return "key-" + makeUuidString(); }
};

// The threads of this process.
int threadCount() {
    int count = 0;
    // Linux lists one directory here per thread, including the calling one.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A child on the bus of a Secret Service that never answers (its address in
// the environment): every kind of call, with a one-second deadline, twice.
// Writes one line per call to SORVEN_RESULT_FILE: the status, the
// milliseconds it took, then the threads the process has left.
int callTheSilentService() {
    auto store = std::make_unique<SecretServiceStore>(SecretServiceStore::Options{std::chrono::seconds(1)});
    std::ofstream out(std::getenv("SORVEN_RESULT_FILE"));
    const SecretItem item{"co.sorven.test", "silent"};
    const std::vector<std::function<SecretStatus()>> calls{
        [&] { return store->add(item, "value"); },
        [&] { return store->update(item, "value"); },
        [&] {
            std::string data;
            return store->copyData(item, data);
        },
        [&] { return store->remove(item); },
    };
    int threadsAfterFirst = 0;
    // Two rounds of four calls write the eight lines the parent reads.
    for (int round = 0; round < 2; ++round)
        for (const auto& call : calls) {
            const auto started = std::chrono::steady_clock::now();
            const auto status = call();
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // Zero stands for "not taken yet". A process has at least one thread, so this is
            // stored once, after the first call.
            if (threadsAfterFirst == 0) threadsAfterFirst = threadCount();
            out << static_cast<int>(status) << " " << took.count() << "\n";
        }
    // What the Keychain tells its caller.
    SecretStore::setStandard(std::move(store));
    // The store now belongs to the standard slot, so the lambdas above, which refer to the
    // moved-from pointer, must not be called any more. The set returns a text only on failure; an
    // empty one in the file would mean it had succeeded.
    const auto failure = Keychain::shared().set("value", "silent").value_or("");
    out << "set: " << failure << "\n"
        << "lookUp: " << Keychain::shared().lookUp("silent").failure << "\n";
    SecretStore::setStandard(nullptr);
    // The deadlines' watchers were joined with their calls; libsecret's own
    // threads were there after the first call already.
    out << "threads " << threadsAfterFirst << " " << threadCount() << "\n";
    // The parent requires 0, so any other end of the child fails the test.
    return 0;
}

// A child on a bus of its own, where a keyring of its own is first absent,
// then started, restarted and stopped: what the stream key's reads and
// writes answer at each step, one line each, to SORVEN_RESULT_FILE.
int useAKeyringThatComesAndGoes() {
    std::ofstream out(std::getenv("SORVEN_RESULT_FILE"));
    test::TempDir folder;
    test::QuietSessionBus bus(folder.path());
    // Each setup failure has its own exit code: 2 for the bus, 3 for the first start of the
    // keyring, 4 for the restart.
    if (!bus.running()) return 2;
    // Before libsecret's first call, which connects to the bus it names.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    test::KeyringDaemon keyring(bus.address());
    Keychain keychain(std::make_shared<SecretServiceStore>());
    // Writes one line for a step: whether the write was kept, then what a read answers now. Steps
    // that write nothing pass no failure and so also say "kept".
    const auto say = [&](const std::string& step, const std::optional<std::string>& failure) {
        const auto found = keychain.lookUp("streamKey");
        out << step << ": " << (failure ? "not kept" : "kept") << ", reads " << found.value.value_or("nothing")
            << (found.failure.empty() ? "" : ", failing") << "\n";
    };
    // The write is an argument, so it has finished before the read inside the lambda starts.
    say("no keyring", keychain.setForSession("typed", Keychain::Key::streamKey));
    if (!keyring.start()) return 3;
    say("keyring started", keychain.setForSession("stored", Keychain::Key::streamKey));
    // Another program is asked, which proves that the key is in the keyring and not just
    // remembered by this process.
    out << "the keyring holds: " << keyring.onItsBus("secret-tool lookup account streamKey 2>&1") << "\n";
    keyring.stop();
    if (!keyring.start()) return 4;
    say("keyring restarted", std::nullopt);
    say("written after the restart", keychain.setForSession("again", Keychain::Key::streamKey));
    keyring.stop();
    say("keyring stopped", std::nullopt);
    return 0;
}

// Parent and child are the same program, so the roles are registered in both. The names must match
// those passed to runSelf.
const auto* const kKeychainRoles = ::testing::AddGlobalTestEnvironment(new test::SettingsChildRoles(
    {{"callTheSilentService", callTheSilentService}, {"useAKeyringThatComesAndGoes", useAKeyringThatComesAndGoes}}));

}  // namespace

TEST(KeychainWithoutAnswer, EveryCallEndsByItsDeadlineAndSaysWhyWithNoThreadLeftBehind) {
    test::SilentSecretService service;
    SORVEN_REQUIRE_SERVICE(service.running(), "a private dbus-daemon with Debian's python3-gi");
    test::TempDir dir;
    const auto result = dir / "result.txt";
    // The child gets the silent service's address, so its calls go to that bus and not to the
    // user's.
    ASSERT_EQ(test::runSelf("callTheSilentService",
                            {{"DBUS_SESSION_BUS_ADDRESS", service.address()}, {"SORVEN_RESULT_FILE", result.string()}}),
              0);
    std::ifstream in(result);
    // Two rounds of add, update, copy and remove, in the order the child made them.
    for (int call = 0; call < 8; ++call) {
        int status = 0;
        long milliseconds = 0;
        ASSERT_TRUE(in >> status >> milliseconds) << "call " << call;
        EXPECT_EQ(status, static_cast<int>(SecretStatus::timedOut)) << "call " << call;
        // Cut off at the deadline; the bound is only a guard for a busy machine.
        EXPECT_GE(milliseconds, 1000) << "call " << call;
        EXPECT_LT(milliseconds, 20'000) << "call " << call;
    }
    std::string line;
    // Reading the last number stopped in front of its line break. This takes the rest of that
    // line, or the next read would return an empty one.
    std::getline(in, line);
    const std::string words = secretStatusText(SecretStatus::timedOut);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "set: " + words);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "lookUp: " + words);
    std::string label;
    int afterFirst = 0, atEnd = 0;
    // The label takes the word "threads"; the two counts follow it.
    ASSERT_TRUE(in >> label >> afterFirst >> atEnd);
    // Equal counts mean that the later calls left no thread behind.
    EXPECT_EQ(atEnd, afterFirst);
    EXPECT_NE(words.find("did not answer in time"), std::string::npos);
}

TEST(KeychainOnItsOwnKeyring, AKeyringThatRestartsServesTheNextCallAndNoKeyringKeepsTheKeyForTheSession) {
    // The variable alone is tested, without a probe, because the child starts a bus and keyring of
    // its own.
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_SECRET_SERVICE"), "dbus-daemon and gnome-keyring");
    test::TempDir dir;
    const auto result = dir / "result.txt";
    ASSERT_EQ(test::runSelf("useAKeyringThatComesAndGoes", {{"SORVEN_RESULT_FILE", result.string()}}), 0);
    std::ifstream in(result);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first line is the session's doing: the write failed, yet the read answers "typed". Once
    // the keyring has taken "stored", reads depend on the keyring again, which is why the last
    // step finds nothing.
    EXPECT_EQ(written,
              "no keyring: not kept, reads typed\n"
              "keyring started: kept, reads stored\n"
              "the keyring holds: stored\n"
              "keyring restarted: kept, reads stored\n"
              "written after the restart: kept, reads again\n"
              // Gone for good: the read fails, and says so, rather than
              // answering an older key.
              "keyring stopped: kept, reads nothing, failing\n");
}

TEST(Keychain, AKeyNoStoreKeepsServesTheSessionUntilTheStoreTakesANewerOne) {
    auto store = std::make_shared<InMemorySecretStore>();
    Keychain keychain(store);
    const SecretItem item{Keychain::itemLabel(), "streamKey"};
    std::string data;
    LogCapture log;

    store->failWith(SecretStatus::notAvailable);
    // The caller is told of the failure even though the key is held for the session.
    EXPECT_EQ(keychain.setForSession("typed", Keychain::Key::streamKey), secretStatusText(SecretStatus::notAvailable));
    const auto read = keychain.lookUp("streamKey");
    EXPECT_EQ(read.value, "typed");
    EXPECT_EQ(read.failure, "") << "a key that serves the session reads without a failure";
    // Text no keychain takes is not held either: the older key stays.
    EXPECT_EQ(keychain.setForSession("bad \xc3\x28", Keychain::Key::streamKey), "the text is not UTF-8");
    // With the store still failing, the read gives no value at this point, and the next line sets
    // the key again for the steps below.
    EXPECT_EQ(keychain.lookUp("streamKey").value, std::nullopt);
    keychain.setForSession("typed", Keychain::Key::streamKey);
    // Only the stream key's writer asks for it: a plain set keeps nothing.
    EXPECT_TRUE(keychain.set("token", "accessToken").has_value());
    EXPECT_EQ(keychain.lookUp("accessToken").value, std::nullopt);

    // The store back: it takes the next key, and reads go to it again.
    store->failWith(std::nullopt);
    EXPECT_EQ(keychain.setForSession("kept", Keychain::Key::streamKey), std::nullopt);
    // Read from the store directly, past anything the Keychain might remember.
    ASSERT_EQ(store->copyData(item, data), SecretStatus::success);
    EXPECT_EQ(data, "kept");
    // With the store failing again, a read could be answered only from the session, which must
    // have let go of its key.
    store->failWith(SecretStatus::locked);
    EXPECT_EQ(keychain.lookUp("streamKey").value, std::nullopt) << "the session's key outlived a stored one";

    // Deleting the key forgets the session's too.
    keychain.setForSession("typed again", Keychain::Key::streamKey);
    EXPECT_EQ(keychain.string(Keychain::Key::streamKey), "typed again");
    // The store is still locked, so its own delete fails, but the session's key must go all the
    // same.
    keychain.deleteObject(Keychain::Key::streamKey);
    EXPECT_EQ(keychain.string(Keychain::Key::streamKey), std::nullopt);
    // No message may carry the key. Searching for "typed" covers "typed again" as well.
    for (const auto& message : log.messages()) EXPECT_EQ(message.find("typed"), std::string::npos) << message;
}

namespace {

// An in-memory store that answers only while its gate is open, as a keyring
// waiting for its user's password does, and notes the threads that ask it.
class GatedSecretStore final : public SecretStore {
public:
    SecretStatus add(const SecretItem& item, std::string_view data) override {
        // The gate comes before the item access in all four operations, so a closed gate holds
        // back reads and writes alike.
        wait();
        return items_.add(item, data);
    }
    SecretStatus update(const SecretItem& item, std::string_view data) override {
        wait();
        return items_.update(item, data);
    }
    SecretStatus copyData(const SecretItem& item, std::string& data) override {
        wait();
        return items_.copyData(item, data);
    }
    SecretStatus remove(const SecretItem& item) override {
        wait();
        return items_.remove(item);
    }
    // Closing affects only calls that have not yet passed the gate. Opening wakes everyone
    // waiting.
    void setOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }
    // Returns a copy under the lock, since other threads may be adding to the list.
    std::vector<std::thread::id> callers() {
        std::lock_guard lock(mutex_);
        return callers_;
    }
    // Public so that a test can prepare and inspect items without passing the gate or being listed
    // as a caller.
    InMemorySecretStore items_;

private:
    void wait() {
        std::unique_lock lock(mutex_);
        // Noted before the wait, so a listed caller may still be blocked; a test can use that to
        // know that someone has arrived.
        callers_.push_back(std::this_thread::get_id());
        // The condition covers a gate that is already open and wake-ups without cause.
        changed_.wait(lock, [this] { return open_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    // Starts closed, so the first access blocks until a test opens it.
    bool open_ = false;
    std::vector<std::thread::id> callers_;
};

// Runs `body` as a task of the main loop and pumps the loop until it ran.
void onMainLoop(const std::function<void()>& body) {
    bool ran = false;
    MainLoop::shared().post([&] {
        body();
        ran = true;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return ran; }, std::chrono::seconds(20)));
}

}  // namespace

TEST(KeychainUserDefault, TheMainLoopNeverWaitsForTheKeychainAndWritesReachItInOrder) {
    auto store = std::make_shared<GatedSecretStore>();
    // Put in behind the gate, which is still closed.
    ASSERT_EQ(store->items_.add({Keychain::itemLabel(), "token"}, "stored"), SecretStatus::success);
    Keychain keychain(store);
    ThreadQueue queue("co.sorven.test.keychain");
    std::unique_ptr<KeychainUserDefault> token;
    std::vector<std::optional<std::string>> streamed;
    Cancellable watch;
    bool loaded = false;
    onMainLoop([&] {
        // The keychain answers nothing yet: nothing here may wait for it.
        token = std::make_unique<KeychainUserDefault>("token", keychain, &queue);
        watch = token->projectedValue().sink([&](const std::optional<std::string>& v) { streamed.push_back(v); });
        EXPECT_FALSE(token->isLoaded());
        EXPECT_EQ(token->wrappedValue(), std::nullopt);
        // The callback is delivered on the main loop, so the plain bool needs no lock.
        token->whenLoaded(MainLoop::shared(), [&] { loaded = true; });
    });
    store->setOpen(true);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return loaded; }, std::chrono::seconds(20)));
    EXPECT_EQ(token->wrappedValue(), "stored");

    // Closed again, so both writes below have to return while the keychain is blocked.
    store->setOpen(false);
    onMainLoop([&] {
        token->setWrappedValue(std::string("first"));
        token->setWrappedValue(std::string("second"));
        EXPECT_EQ(token->wrappedValue(), "second") << "kept at once, written later";
    });
    store->setOpen(true);
    // An empty task on the same queue: when it returns, the writes queued before it are done.
    queue.sync([] {});
    std::string data;
    EXPECT_EQ(store->items_.copyData({Keychain::itemLabel(), "token"}, data), SecretStatus::success);
    EXPECT_EQ(data, "second");
    // This thread pumps the main loop, so its id among the callers would mean that the loop had
    // waited for the store.
    for (const auto& caller : store->callers()) EXPECT_NE(caller, std::this_thread::get_id()) << "the main loop asked";
    // Nothing at first, then the loaded value, then both writes in order, none skipped or
    // repeated.
    EXPECT_EQ(streamed, (std::vector<std::optional<std::string>>{std::nullopt, "stored", "first", "second"}));

    // Any other thread waits for the first read, and then has the value.
    auto later = std::make_shared<GatedSecretStore>();
    later->items_.add({Keychain::itemLabel(), "token"}, "read");
    Keychain laterKeychain(later);
    KeychainUserDefault waited("token", laterKeychain, &queue);
    // Opens the gate only after a read has reached it, so the value cannot have been loaded before
    // the store was blocked.
    std::thread opener([&] {
        // Once the keychain's thread is asking.
        while (later->callers().empty()) std::this_thread::yield();
        later->setOpen(true);
    });
    // Called outside a main-loop task, so unlike the reads above it waits for the value instead of
    // answering with nothing.
    EXPECT_EQ(waited.wrappedValue(), "read");
    // The thread uses locals of this test and must end before they do.
    opener.join();
}

TEST_F(KeychainOnSecretService, ANonAsciiStreamKeyRoundTripsAndToolsFindItByItsAttributes) {
    test::StreamKeyTurn turn;  // the one stream key item, shared with other processes' tests
    // Mixes characters of one, two, three and four UTF-8 bytes, so a store that cuts or converts
    // text would change it.
    const std::string key = "live_ключ-🔑-Grüße-直播";
    Keychain::shared().set(key, Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::shared().string(Keychain::Key::streamKey), key);

    // Searches with a separate tool, so the attributes are checked as other programs see them.
    const auto found = run("secret-tool search label '" + label + "' account streamKey");
    EXPECT_NE(found.find("attribute.label = " + label), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.account = streamKey"), std::string::npos) << found;
    EXPECT_NE(found.find(std::string("schema = ") + SecretServiceStore::schemaName()), std::string::npos) << found;
    EXPECT_NE(found.find("secret = " + key), std::string::npos) << found;

    Keychain::shared().deleteObject(Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::shared().string(Keychain::Key::streamKey), std::nullopt);
    // Looks for the attribute line instead of an empty output, because the output includes
    // anything the tool prints as an error.
    EXPECT_EQ(run("secret-tool search label '" + label + "' account streamKey").find("attribute.account"),
              std::string::npos);
}

TEST_F(KeychainOnSecretService, ASecondSetReplacesTheDataOfTheOneItemAndLogsNothing) {
    LogCapture log;
    const auto key = uniqueKey();
    Keychain::shared().set("first", key);
    Keychain::shared().set("second", key);
    EXPECT_EQ(Keychain::shared().string(key), "second");
    // Each item found prints its account once, so a count of 1 shows that the second set replaced
    // the first instead of adding a twin.
    EXPECT_EQ(count(run("secret-tool search --all label '" + label + "' account " + key), "attribute.account"), 1u);
    Keychain::shared().deleteObject(key);
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.messages());
}

TEST_F(KeychainOnSecretService, AMissingItemReadsAsNothingAndDeletingItLogsNothing) {
    LogCapture log;
    const auto key = uniqueKey();
    EXPECT_EQ(Keychain::shared().string(key), std::nullopt);
    Keychain::shared().deleteObject(key);
    // A missing item is an ordinary answer for reading and deleting, not a failure to log.
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.messages());
}

TEST_F(KeychainOnSecretService, KeychainStorageStartsFromTheItemAndWritesChangesBack) {
    const auto key = uniqueKey();
    KeychainStorage empty("fallback", key);
    EXPECT_EQ(empty.wrappedValue(), "fallback");
    empty.setWrappedValue("edited");
    EXPECT_EQ(Keychain::shared().string(key), "edited");
    // A second storage on the same key starts from the item, so its fallback is not used.
    EXPECT_EQ(KeychainStorage("fallback", key).wrappedValue(), "edited");
    Keychain::shared().deleteObject(key);
}

TEST(Keychain, OnlyStreamKeyNamesAKey) {
    EXPECT_EQ(Keychain::key("streamKey"), Keychain::Key::streamKey);
    EXPECT_EQ(Keychain::rawValue(Keychain::Key::streamKey), "streamKey");
    // The lookup respects case.
    EXPECT_EQ(Keychain::key("StreamKey"), std::nullopt);
    EXPECT_EQ(Keychain::key(""), std::nullopt);
}

TEST(Keychain, FailuresAreLoggedWithTheirStatusAndSwallowed) {
    auto store = std::make_shared<InMemorySecretStore>();
    Keychain keychain(store);
    // Stored while the store still works, to be found again at the end.
    keychain.set("kept", "k");

    LogCapture log;
    store->failWith(SecretStatus::locked);
    keychain.set("lost", "k");
    EXPECT_EQ(keychain.string("k"), std::nullopt);
    keychain.deleteObject("k");
    // The set, the read and the delete each log the same line, and none of them throws.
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
        // Stops the test here on a wrong count, since the lines below index the first message.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].rfind(
                      "Unexpected keychain status: " + std::to_string(static_cast<int>(c.status)) + ": ", 0),
                  0u)
            << log.messages()[0];
        EXPECT_NE(log.messages()[0].find(c.says), std::string::npos) << log.messages()[0];
    }
    // These are normal outcomes, so there is nothing to explain to a user.
    for (auto quiet : {SecretStatus::success, SecretStatus::duplicateItem, SecretStatus::itemNotFound})
        EXPECT_EQ(secretStatusText(quiet), "");
}

TEST(Keychain, TextThatIsNotUtf8NeverEntersOrLeavesTheKeychain) {
    auto store = std::make_shared<InMemorySecretStore>();
    Keychain keychain(store);
    LogCapture log;
    // 0xC3 opens a two-byte character, but 0x28 is a plain "(" and cannot continue it.
    keychain.set("bad \xc3\x28", "k");
    std::string data;
    EXPECT_EQ(store->copyData({Keychain::itemLabel(), "k"}, data), SecretStatus::itemNotFound);

    // Written straight into the store, past the Keychain's check, so that reading meets bytes that
    // set would have refused.
    store->add({Keychain::itemLabel(), "raw"}, "\xff\xfe");
    EXPECT_EQ(keychain.string("raw"), std::nullopt);
    // One message from the refused write, then one from the refused read.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Could not convert string to utf8 data",
                                                        "Could not convert keychain data to string"}));
}

TEST(Utf8Text, OnlyWellFormedTextPasses) {
    // The rejected rows include sequences that decode to a number but are still not allowed: C0 AF
    // gives 0x2F, which fits in one byte; ED A0 80 gives U+D800, a surrogate; F4 90 80 80 gives
    // U+110000, one past the last code point.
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
