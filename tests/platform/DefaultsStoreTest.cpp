/*
 * Tests a settings store that keeps its values in one JSON file, working on real files in
 * temporary folders. Most tests change a store and then open a second one on the same path, so
 * that what they compare comes from the disk and not from the first store's memory. Damaged,
 * oversized or irregular files are put in place before a store is constructed, because loading and
 * setting aside happen in the constructor. The crash test starts this same executable again as a
 * writer process, kills it at varying moments and checks the file it leaves behind.
 */
#include "kit/platform/DefaultsStore.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "core/SettingsTestProcess.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Sanitizers.h"
#include "support/TestSupport.h"

using namespace sorven;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Reads the raw bytes without going through the store. A file that cannot be opened gives an empty
// string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, before a store opens the path.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A value that shows whether it arrived whole: "<length>:" then that many
// copies of one letter.
std::string checkedBlob(std::size_t length, char letter) {
    // For example, length 10 and letter 'z' give "10:zzzzzzzzzz".
    return std::to_string(length) + ":" + std::string(length, letter);
}

// Checks the count as well as the letters: "3:aa" fails on its length and "3:aab" on its last
// letter, so both a cut value and a mix of two values are caught. A prefix that is no number makes
// std::stoul throw instead of returning false.
bool isWholeBlob(const std::string& blob) {
    auto colon = blob.find(':');
    if (colon == std::string::npos) return false;
    auto length = std::stoul(blob.substr(0, colon));
    auto body = blob.substr(colon + 1);
    return body.size() == length && body.find_first_not_of(body[0]) == std::string::npos;
}

// The writer process: keeps replacing one large value until it is killed,
// telling the parent (on fd 3) once the first write is done.
int writeUntilKilled() {
    // The parent sets this variable when it spawns the role; without it getenv returns null.
    DefaultsStore store(std::getenv("SORVEN_DEFAULTS_FILE"));
    // Seeded with the process id, so that writers of different rounds go through different
    // lengths.
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (std::uint64_t n = 0;; ++n) {
        // Lengths vary from 8 KiB to 128 KiB and the letter moves on with each write (n = 27 gives
        // 'b'), so parts of two neighbouring writes cannot pass as one whole value.
        auto length = std::uniform_int_distribution<std::size_t>(8 * 1024, 128 * 1024)(random);
        store.set("blob", DefaultsStore::Value::plain(checkedBlob(length, static_cast<char>('a' + n % 26))));
        if (n == 0) {
            char ready = 'r';
            if (::write(3, &ready, 1) != 1) return 2;
            ::close(3);
        }
    }
}

// Runs during static initialisation, which registers the role before the tests start. GoogleTest
// takes ownership of the environment, so it is not deleted here. The role's name must match the
// one given to spawnSelf.
const auto* const kRoles =
    ::testing::AddGlobalTestEnvironment(new test::SettingsChildRoles({{"writeUntilKilled", writeUntilKilled}}));

class DefaultsStoreTest : public ::testing::Test {
protected:
    // Must stay declared before `file`, whose initialiser uses it. The "sorven" folder is not
    // created here: the store has to make it, which the permission checks rely on.
    test::TempDir dir;
    std::filesystem::path file = dir / "sorven" / "settings.json";
};

}  // namespace

TEST_F(DefaultsStoreTest, EveryKindOfValueSurvivesAReopenPrivately) {
    // The digits reach down to single nanoseconds. A double holds integers exactly only up to
    // about 9.0e15, so a date stored as one would come back changed.
    const auto date = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
    const std::map<std::string, DefaultsStore::Value> values{
        {"text", DefaultsStore::Value::plain("Grüße ✓")},
        {"flag", DefaultsStore::Value::plain(true)},
        {"list", DefaultsStore::Value::plain(json::array({"a", "b"}))},
        {"dictionary", DefaultsStore::Value::plain(json{{"k", "v"}})},
        {"date", DefaultsStore::Value::date(date)},
        {"record", DefaultsStore::Value::structured(json{{"k", "v"}})},
    };
    {
        // The block ends this store before the file is opened again.
        DefaultsStore store(file);
        for (const auto& [key, value] : values) EXPECT_TRUE(store.set(key, value));
    }
    DefaultsStore reopened(file);
    for (const auto& [key, value] : values) EXPECT_EQ(reopened.object(key), value) << key;
    // The dictionary and the record hold the same JSON: only the kind differs.
    EXPECT_EQ(reopened.object("dictionary")->kind, DefaultsStore::Kind::plain);
    EXPECT_EQ(reopened.object("record")->kind, DefaultsStore::Kind::structured);
    EXPECT_EQ(reopened.object("date")->asDate(), date);
    EXPECT_EQ(reopened.object("text")->asDate(), std::nullopt);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file, and only the owner may enter the folder the store
    // created for it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(DefaultsStoreTest, ObserversHearChangesOfTheirKeyAfterTheFileHoldsThem) {
    DefaultsStore store(file);
    std::vector<std::optional<DefaultsStore::Value>> seenOnDisk;
    int otherKey = 0;
    // Opening a second store inside the callback records what the disk holds at that very moment.
    // If observers were told before the write, the first entry would be empty instead of "one".
    auto a = store.observe("a", [&] { seenOnDisk.push_back(DefaultsStore(file).object("a")); });
    auto b = store.observe("b", [&] { ++otherKey; });

    store.setString("a", "one");
    store.setString("a", "one");  // the same value again is still a change
    store.removeObject("a");
    store.removeObject("a");  // nothing there: nothing to hear
    // Two sets and one effective removal make three calls; the second removal adds none.
    ASSERT_EQ(seenOnDisk.size(), 3u);
    EXPECT_EQ(seenOnDisk[0], DefaultsStore::Value::plain("one"));
    EXPECT_EQ(seenOnDisk[2], std::nullopt);
    EXPECT_EQ(otherKey, 0);

    a.cancel();
    store.setString("a", "two");
    EXPECT_EQ(seenOnDisk.size(), 3u);
}

TEST_F(DefaultsStoreTest, AnObserverMayCancelItselfAndOutliveTheStore) {
    // Declared outside the store's block because the callback cancels through it and the handle
    // has to outlive the store. It is assigned before the first set, which is when the callback
    // first needs it.
    Cancellable self;
    int calls = 0;
    {
        DefaultsStore store(file);
        self = store.observe("k", [&] {
            ++calls;
            self.cancel();
        });
        store.setString("k", "1");
        store.setString("k", "2");
    }
    EXPECT_EQ(calls, 1);
    // The store dies when the lambda returns, so only the handle gets out.
    auto late = [&] {
        DefaultsStore store(file);
        return store.observe("k", [] {});
    }();
    late.cancel();  // the store is gone; cancelling must not touch it
}

TEST_F(DefaultsStoreTest, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    // The inputs fail at different stages: one breaks off in the middle of an object, another is
    // valid JSON with an array at its root, and others have a number where an object belongs.
    for (std::string corrupt :
         {"{\"values\": {\"a\": 1", "[1, 2]", "{\"values\": 3}", "", "{\"kinds\": 1, \"values\": {}}"}) {
        SCOPED_TRACE(corrupt);
        test::TempDir local;
        auto path = local / "settings.json";
        writeFile(path, corrupt);
        DefaultsStore store(path);
        EXPECT_EQ(store.object("a"), std::nullopt);
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(local.path()))
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        // The damaged content is kept byte for byte, so nothing the user had is lost.
        EXPECT_EQ(readFile(aside[0]), corrupt);

        EXPECT_TRUE(store.setString("a", "fresh"));
        EXPECT_EQ(DefaultsStore(path).object("a"), DefaultsStore::Value::plain("fresh"));
    }
}

// What is no regular file, put where the settings belong, is never read: a
// pipe nobody writes would hold the start for ever and a device feed it
// without end. It is kept aside and named like a damaged file, and the
// store starts empty and writes a fresh file.
TEST_F(DefaultsStoreTest, WhatIsNoRegularFileIsKeptAsideUnreadAndTheStoreStarts) {
    // The first member of each pair is also the wording expected in the log after "is ", so
    // changing it changes what the test checks.
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> cases{
        {"a named pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
        {"a character device", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        // Opening one fails before its kind can be checked on a descriptor.
        {"a socket",
         [](const auto& path) {
             // Closing the descriptor at the end of the scope leaves the socket's name in the
             // folder, since bind creates an entry that stays until it is unlinked.
             const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less leaves room for the terminating zero that strcpy writes into the
             // fixed array.
             ASSERT_LT(path.string().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, path.c_str());
             ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         }},
        {"larger than",
         [](const auto& path) {
             // The value alone is as long as the limit, so the JSON around it takes the file past
             // it. The content is well formed: only its size is wrong.
             writeFile(path, "{\"values\": {\"a\": \"" + std::string(DefaultsStore::maximumFileSize, 'x') + "\"}}");
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        test::TempDir local;
        const auto path = local / "settings.json";
        make(path);
        // symlink_status does not follow links, so the device case records a link, and the later
        // comparison shows that the link itself was moved.
        const auto kind = std::filesystem::symlink_status(path).type();
        // Capturing has to begin before the store is constructed, as that is when the message is
        // written.
        testing::internal::CaptureStderr();
        DefaultsStore store(path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.object("a"), std::nullopt);
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(local.path()))
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(log.find("The settings file " + path.string() + " is " + what), std::string::npos) << log;
        EXPECT_NE(log.find("kept it as " + aside[0].string()), std::string::npos) << log;
        // Moved as it is, not replaced by a file.
        EXPECT_EQ(std::filesystem::symlink_status(aside[0]).type(), kind);

        EXPECT_TRUE(store.setString("a", "fresh"));
        EXPECT_EQ(DefaultsStore(path).object("a"), DefaultsStore::Value::plain("fresh"));
    }
}

// A named pipe where the store's temporary file goes is not opened (which
// would wait for a reader for ever): it is replaced.
TEST_F(DefaultsStoreTest, APipeWhereTheTemporaryFileGoesDoesNotHoldAWrite) {
    DefaultsStore store(file);
    // This first write also creates the folder, without which mkfifo would fail.
    ASSERT_TRUE(store.setString("k", "first"));
    ASSERT_EQ(::mkfifo((file.string() + ".tmp").c_str(), 0600), 0);
    EXPECT_TRUE(store.setString("k", "second"));
    EXPECT_EQ(DefaultsStore(file).object("k"), DefaultsStore::Value::plain("second"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

// Valid JSON nested far deeper than any setting: read as it is, it would
// overflow the stack when copied (on every launch). It is corrupt instead.
// A value nested as deep as allowed still reads.
TEST_F(DefaultsStoreTest, AnOverDeepFileIsKeptAsideAndTheStoreStarts) {
    // nested(2) gives "deep" the value [[]]. "name" comes after it, so reading "name" shows that
    // parsing got past the nesting.
    auto nested = [](int levels) {
        return "{\"values\": {\"deep\": " + std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']') + ", \"name\": \"kept\"}}";
    };
    {
        test::TempDir local;
        auto path = local / "settings.json";
        // The file's own two levels and the value's: exactly the limit.
        writeFile(path, nested(DefaultsStore::maximumDepth - 2));
        DefaultsStore store(path);
        EXPECT_EQ(store.object("name"), DefaultsStore::Value::plain("kept"));
        ASSERT_TRUE(store.object("deep"));
    }
    test::TempDir local;
    auto path = local / "settings.json";
    const std::string deep = nested(200000);
    writeFile(path, deep);
    DefaultsStore store(path);
    EXPECT_EQ(store.object("name"), std::nullopt);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(local.path()))
        if (entry.path().filename().string().starts_with("settings.json.corrupt-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), deep);
    EXPECT_TRUE(store.setString("name", "fresh"));
    EXPECT_EQ(DefaultsStore(path).object("name"), DefaultsStore::Value::plain("fresh"));
    // The file's own two levels and maximumDepth - 1 more make one level too many. Together with
    // the first case, this pins the limit from both sides.
    EXPECT_FALSE(DefaultsStore::decode(nested(DefaultsStore::maximumDepth - 1)));
}

TEST_F(DefaultsStoreTest, TextThatIsNotUtf8IsRefusedAndNothingChanges) {
    DefaultsStore store(file);
    ASSERT_TRUE(store.setString("k", "kept"));
    int notified = 0;
    auto c = store.observe("k", [&] { ++notified; });
    // The three refusals cover a value with bytes that UTF-8 never uses, a key ending inside a
    // two-byte sequence, and an encoded surrogate inside a structured value.
    EXPECT_FALSE(store.setString("k", "bad \xff\xfe"));
    EXPECT_FALSE(store.set("bad key \xc3", DefaultsStore::Value::plain(1)));
    EXPECT_FALSE(store.set("k", DefaultsStore::Value::structured(json{{"name", "\xed\xa0\x80"}})));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(DefaultsStore(file).object("k"), DefaultsStore::Value::plain("kept"));
}

TEST_F(DefaultsStoreTest, AChangeThatWouldOutgrowWhatTheNextStartReadsIsRefusedAndTheRestStays) {
    DefaultsStore store(file);
    ASSERT_TRUE(store.setString("kept", "yes"));
    // One half fits with its JSON framing, while two halves and their framing exceed the limit.
    const std::string half(DefaultsStore::maximumFileSize / 2, 'a');
    ASSERT_TRUE(store.setString("first", half));
    int notified = 0;
    auto c = store.observe("second", [&] { ++notified; });
    // Together past the limit: the start after would set the whole file aside.
    EXPECT_FALSE(store.setString("second", half));
    EXPECT_FALSE(store.object("second"));
    EXPECT_EQ(notified, 0);
    // Replacing a value by a larger one is refused the same way, and keeps it.
    EXPECT_FALSE(store.setString("first", half + half));
    EXPECT_EQ(store.object("first"), DefaultsStore::Value::plain(half));
    DefaultsStore reopened(file);
    EXPECT_EQ(reopened.object("kept"), DefaultsStore::Value::plain("yes"));
    EXPECT_EQ(reopened.object("first"), DefaultsStore::Value::plain(half));
    EXPECT_LE(std::filesystem::file_size(file), DefaultsStore::maximumFileSize);
}

TEST_F(DefaultsStoreTest, WritesFromManyThreadsAllReachTheFile) {
    DefaultsStore store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread writes keys of its own, 48 in all, so a key missing afterwards means one
        // thread's write undid another's.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 6; ++i)
                store.set("t" + std::to_string(t) + "." + std::to_string(i), DefaultsStore::Value::plain(i));
        });
    }
    for (auto& t : threads) t.join();
    DefaultsStore reopened(file);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(reopened.object("t" + std::to_string(t) + "." + std::to_string(i)),
                      DefaultsStore::Value::plain(i));
}

TEST_F(DefaultsStoreTest, AWriterKilledMidWriteNeverLeavesATornFile) {
    {
        DefaultsStore store(file);
        // Gives the file a whole value before the first writer starts.
        store.setString("blob", checkedBlob(10, 'z'));
    }
    const auto temporary = std::filesystem::path(file.string() + ".tmp");
    // The fixed seed repeats the same delays on each run, though not the scheduling around them.
    std::mt19937 random(12345);
    int killedMidWrite = 0;
#if SORVEN_ADDRESS_SANITIZER
    const int rounds = 10;  // sanitised processes start and parse slowly
#else
    const int rounds = 20;
#endif
    for (int round = 0; round < rounds; ++round) {
        auto child = test::spawnSelf("writeUntilKilled", {{"SORVEN_DEFAULTS_FILE", file.string()}}, true);
        ASSERT_GT(child.pid, 0);
        char ready = 0;
        // Blocks until the writer has returned from its first set. If the writer ends early, read
        // returns 0 instead.
        ASSERT_EQ(::read(child.readFd, &ready, 1), 1) << "the writer did not start";
        if (round % 2 == 0) {
            // Aim at a write in progress: wait for its temporary file.
            test::eventually([&] { return std::filesystem::exists(temporary); }, 5s);
            // Up to half a millisecond after the temporary file shows, to hit different points of
            // the write. Odd rounds wait up to 20 ms without looking, so they may also hit the
            // time between writes.
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 500)(random)));
        } else {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        }
        ::kill(child.pid, SIGKILL);
        // Waits for the process to be gone before the file is read, and shows that the signal
        // ended it rather than a return of its own.
        ASSERT_EQ(child.wait(), -SIGKILL);
        if (std::filesystem::exists(temporary)) ++killedMidWrite;

        // The raw file is parsed before a store opens it, because a store would move a torn file
        // aside and hide the damage. With exceptions off, a failed parse gives a discarded value.
        auto root = json::parse(readFile(file), nullptr, false);
        ASSERT_FALSE(root.is_discarded()) << "round " << round;
        ASSERT_TRUE(isWholeBlob(root["values"]["blob"].get<std::string>())) << "round " << round;
        DefaultsStore reopened(file);
        ASSERT_TRUE(reopened.object("blob").has_value());
    }
    // No store opened along the way, in the writers or here, found the file corrupt.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().find(".corrupt-") != std::string::npos);
    // Without kills inside a write this test would prove nothing.
    EXPECT_GT(killedMidWrite, 0);
    RecordProperty("killedMidWrite", killedMidWrite);
}
