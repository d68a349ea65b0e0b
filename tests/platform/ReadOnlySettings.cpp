// Settings in a folder that refuses writes (a file system of the test's
// own, remounted read-only, which permissions cannot give a test that runs
// as root): every change still holds in the store, the failure is logged
// and heard once for as long as its reason stays, and once the folder takes
// writes again the next write puts every held change in the file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/platform/DefaultsStore.h"
#include "support/PrivateMounts.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(ReadOnlySettingsTest, FailedWritesKeepTheValuesAreToldOnceACauseAndAreWrittenOnceTheFolderTakesThem) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    const fs::path folder = root / "sorven";
    // Small enough that one large value fills it.
    test::ScratchMount disk(folder, "64k");
    ASSERT_EQ(disk.error(), "");
    const fs::path file = folder / "settings.json";
    DefaultsStore store(file);
    ASSERT_TRUE(store.setString("k", "stored"));
    int told = 0;
    auto watch = store.observeWriteFailure([&] { ++told; });

    const std::string failedLine = "Could not write the settings file " + file.string();
    const struct Step {
        const char* what;
        std::function<void()> act;
        // The failure the store reports after the step; 0 for none.
        int error;
        // Failures heard so far, and failure lines the step logged.
        int told;
        std::size_t logged;
        // What the file holds for "k" after the step.
        std::string onDisk;
    } steps[] = {
        {"read-only", [&] { ASSERT_TRUE(disk.setReadOnly(true)); }, 0, 0, 0, "stored"},
        // A change of every kind fails the same way: one line, heard once.
        {"changes",
         [&] {
             for (int i = 0; i < 8; ++i) EXPECT_TRUE(store.setString("k", "held " + std::to_string(i)));
             store.removeObject("gone");
             EXPECT_TRUE(store.set("n", DefaultsStore::Value::plain(1)));
             store.removeObject("n");
             EXPECT_FALSE(store.synchronize());
         },
         EROFS, 1, 1, "stored"},
        // Another reason is news; a folder that takes writes again but
        // is full, say.
        {"full",
         [&] {
             ASSERT_TRUE(disk.setReadOnly(false));
             EXPECT_TRUE(store.setString("large", std::string(128 * 1024, 'x')));
         },
         ENOSPC, 2, 1, "stored"},
        // The change that makes room writes every held change.
        {"room", [&] { store.removeObject("large"); }, 0, 2, 0, "held 7"},
        // Failing again after a write that succeeded is news again.
        {"read-only again",
         [&] {
             ASSERT_TRUE(disk.setReadOnly(true));
             EXPECT_TRUE(store.setString("k", "held again"));
         },
         EROFS, 3, 1, "held 7"},
    };
    std::string log;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        testing::internal::CaptureStderr();
        step.act();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(said, failedLine), step.logged) << said;
        log += said;
        const auto failure = store.writeFailure();
        if (step.error == 0) {
            EXPECT_FALSE(failure);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->folder, folder);
            EXPECT_EQ(failure->error, std::error_code(step.error, std::generic_category()));
        }
        EXPECT_EQ(told, step.told);
        EXPECT_EQ(DefaultsStore(file).object("k"), DefaultsStore::Value::plain(step.onDisk));
    }
    EXPECT_EQ(occurrences(log, "Read-only file system"), 2u) << log;
    EXPECT_EQ(occurrences(log, "No space left on device"), 1u) << log;
    // The recovery counts what failed: while read-only 8 changes, a value
    // added and removed and a synchronize; the large value while full.
    EXPECT_NE(log.find("Wrote the settings file " + file.string() + " again, after 12 writes that failed"),
              std::string::npos)
        << log;
    // The session still has what was chosen last.
    EXPECT_EQ(store.object("k"), DefaultsStore::Value::plain("held again"));
    EXPECT_FALSE(store.object("large"));
}

}  // namespace
}  // namespace sorven
