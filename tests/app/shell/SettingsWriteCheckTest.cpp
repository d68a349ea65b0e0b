// A settings store whose file cannot be written: the user hears it once a
// launch, on the main loop, with the folder and the reason, whether the
// first failure came before the check started or after.
#include <gtest/gtest.h>

#include <fstream>

#include "ShellTestSupport.h"
#include "app/model/shell/SettingsWriteCheck.h"
#include "kit/platform/VirtualExecutor.h"
#include "support/TestSupport.h"

namespace sorven::shell {
namespace {

namespace fs = std::filesystem;

TEST(SettingsWriteCheckTest, TheMessageNamesTheFolderAndWhy) {
    const struct {
        std::errc error;
        std::string message;
    } cases[] = {
        {std::errc::read_only_file_system,
         "The folder /home/u/.config/sorven is read-only. Changes to settings last until Sorven quits."},
        {std::errc::permission_denied,
         "Sorven cannot write in the folder /home/u/.config/sorven: Permission denied. Changes to settings last "
         "until Sorven quits."},
    };
    for (const auto& c : cases) {
        // The message is built from the folder and error code alone, so no store or real failure
        // is needed. The read-only case has wording of its own, while permission_denied carries
        // the system's error text.
        const auto shown = SettingsWriteCheck::message({"/home/u/.config/sorven", std::make_error_code(c.error)});
        EXPECT_EQ(shown.title, "Settings Cannot Be Saved");
        EXPECT_EQ(shown.message, c.message);
        ASSERT_EQ(shown.choices.size(), 1u);
    }
}

// The store's folder is a regular file, so every write really fails.
TEST(SettingsWriteCheckTest, FailingWritesAreToldOnceOnTheMainLoopWhenEverTheFirstCame) {
    // True leaves a failure in the store before the check exists, so start has to pick it up;
    // false makes the first failure come from the loop of writes.
    for (const bool failedBeforeStart : {true, false}) {
        SCOPED_TRACE(failedBeforeStart ? "failed before the start" : "failed after the start");
        test::TempDir dir;
        std::ofstream(dir / "sorven") << "not a folder";
        DefaultsStore store(dir / "sorven" / "settings.json");
        VirtualExecutor main;
        test::RecordedDialogs dialogs;
        if (failedBeforeStart) store.setString("k", "before");
        auto check = SettingsWriteCheck::start(store, &main, &dialogs);
        // Five failing writes, "0" to "4", must still give a single dialog.
        for (int i = 0; i < 5; ++i) store.setString("k", std::to_string(i));
        // Tasks on this executor wait for runPending, so a dialog here would have been shown
        // directly from start or setString.
        EXPECT_TRUE(dialogs.messages.empty()) << "told off the main loop";
        main.runPending();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].message, "Sorven cannot write in the folder " + (dir / "sorven").string() +
                                                   ": Not a directory. Changes to settings last until Sorven quits.");
        // The value outlives its failed write in memory, which is what "last until Sorven quits"
        // promises.
        EXPECT_EQ(store.object("k"), DefaultsStore::Value::plain("4"));

        // Failing anew (after a write that went through) is not told twice.
        fs::remove(dir / "sorven");
        store.setString("k", "written");
        // No recorded failure means the store recovered, so the next one is new and not the first
        // continuing.
        ASSERT_FALSE(store.writeFailure());
        // The successful write made this a folder holding settings.json, which plain remove would
        // refuse as not empty.
        fs::remove_all(dir / "sorven");
        std::ofstream(dir / "sorven") << "not a folder";
        store.setString("k", "lost");
        main.runPending();
        EXPECT_EQ(dialogs.messages.size(), 1u);
    }
}

TEST(SettingsWriteCheckTest, WritesThatSucceedTellNothingAndACancelledCheckIsSilent) {
    test::TempDir dir;
    DefaultsStore store(dir / "sorven" / "settings.json");
    VirtualExecutor main;
    test::RecordedDialogs dialogs;
    {
        auto check = SettingsWriteCheck::start(store, &main, &dialogs);
        store.setString("k", "v");
        main.runPending();
        EXPECT_TRUE(dialogs.messages.empty());
    }
    std::ofstream(dir / "elsewhere") << "not a folder";
    DefaultsStore failing(dir / "elsewhere" / "settings.json");
    auto check = SettingsWriteCheck::start(failing, &main, &dialogs);
    failing.setString("k", "v");
    // Cancelled after the failing write but before the loop runs, so a notice already queued must
    // be dropped too.
    check.cancel();
    main.runPending();
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace sorven::shell
