// The next start's offer of the changes a quit kept: one dialog for each,
// newest first, that says why they were not saved and where they are; Put
// Back puts them back, Discard removes them, Later leaves them for the next
// start; a project whose folder is still gone offers only Later and
// Discard, and a Put Back that fails says so and keeps them.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ShellTestSupport.h"
#include "app/model/shell/KeptChangesOffer.h"

namespace sorven::shell {
namespace {

// Drives KeptChangesOffer with callbacks in place of the disk, so the paths built here need not
// exist. The Offer rig answers each callback within the call and records what was put back or
// discarded, so the next dialog is already in rig.dialogs.messages when start() or a choice's
// action returns. The tests press a button by finding its choice by title and running its action,
// then check the recorded dialogs and files.
KeptChanges kept(const std::string& name, std::int64_t at) {
    KeptChanges changes;
    changes.project = "/media/disk/co.sorven.library/" + name + ".sorven";
    changes.reason = "The project's folder is no longer there.";
    changes.keptAt = at;
    changes.file = "/home/u/.local/share/sorven/Kept changes/" + name + ".sorven-changes";
    return changes;
}

// Gives null when no choice has the title, which is how a test checks that a button is missing.
const DialogChoice* choice(const DialogMessage& message, const std::string& title) {
    for (const auto& each : message.choices)
        if (each.title == title) return &each;
    return nullptr;
}

// The callbacks and the dialogs pointer refer to this object, so it must stay where it was built.
struct Offer {
    explicit Offer(std::vector<KeptChanges> found) {
        test::configureConstantsForTests();
        KeptChangesOffer::Environment e;
        e.dialogs = &dialogs;
        // Holds its own copy of the list, because the constructor's parameter is gone by the time
        // start() asks for it.
        e.find = [found](std::function<void(std::vector<KeptChanges>)> answer) { answer(found); };
        // gone and putBackFails are read at the time of the call, so a test can still set them
        // after building the rig.
        e.packageThere = [this](const std::filesystem::path& package) { return !gone.contains(package); };
        // Records the attempt before reporting its result, so a failed one is in putBack too.
        e.putBack = [this](const KeptChanges& changes, std::function<void(std::error_code)> done) {
            putBack.push_back(changes.file);
            done(putBackFails ? std::make_error_code(std::errc::read_only_file_system) : std::error_code());
        };
        e.discard = [this](const KeptChanges& changes) {
            discarded.push_back(changes.file);
            return std::error_code();
        };
        offer.emplace(std::move(e));
    }
    test::RecordedDialogs dialogs;
    std::set<std::filesystem::path> gone;
    bool putBackFails = false;
    std::vector<std::filesystem::path> putBack, discarded;
    // Declared last and so destroyed first, while the dialogs and records its environment refers
    // to still exist. It is optional because it can only be built once that environment is filled
    // in.
    std::optional<KeptChangesOffer> offer;
};

TEST(KeptChangesOfferTest, EachIsOfferedInTurnAndPutBackDiscardedOrLeftAsTheUserSays) {
    // The times fall by 300 in the same order as the list, so this holds whether the offer sorts
    // or keeps the order it was given.
    const auto newest = kept("Newest", 1'800'000'600);
    const auto middle = kept("Middle", 1'800'000'300);
    const auto oldest = kept("Oldest", 1'800'000'000);
    Offer rig({newest, middle, oldest});
    rig.offer->start();

    ASSERT_EQ(rig.dialogs.messages.size(), 1u) << "one question at a time";
    const auto& first = rig.dialogs.messages[0];
    EXPECT_EQ(first.title, KeptChangesOffer::title);
    EXPECT_EQ(first.message, KeptChangesOffer::message(newest, true));
    // Literal pieces are checked as well, since comparing with message() alone would accept
    // whatever that function returns.
    EXPECT_NE(first.message.find("\u201cNewest\u201d could not be saved: The project's folder is no longer there."),
              std::string::npos)
        << first.message;
    EXPECT_NE(first.message.find("They were kept in " + newest.file.string() + "."), std::string::npos);
    EXPECT_NE(first.message.find("Put Back writes them into " + newest.project.string()), std::string::npos);
    ASSERT_EQ(first.choices.size(), 3u);
    EXPECT_EQ(first.choices[0].title, "Put Back");
    EXPECT_EQ(first.choices[0].role, DialogChoice::Role::primary);
    EXPECT_EQ(first.choices[2].title, "Later");
    EXPECT_EQ(first.choices[2].role, DialogChoice::Role::cancel);

    // One press both acts on these changes and brings up the question about the next ones.
    choice(first, "Put Back")->action();
    EXPECT_EQ(rig.putBack, std::vector<std::filesystem::path>{newest.file});
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[1].message, KeptChangesOffer::message(middle, true));
    choice(rig.dialogs.messages[1], "Discard")->action();
    EXPECT_EQ(rig.discarded, std::vector<std::filesystem::path>{middle.file});
    ASSERT_EQ(rig.dialogs.messages.size(), 3u);
    choice(rig.dialogs.messages[2], "Later")->action();
    // Later on the last one opens no further dialog, and the counts below show that it neither
    // wrote nor removed anything.
    EXPECT_EQ(rig.dialogs.messages.size(), 3u);
    EXPECT_EQ(rig.putBack.size(), 1u);
    EXPECT_EQ(rig.discarded.size(), 1u) << "Later keeps them";
}

TEST(KeptChangesOfferTest, AProjectStillGoneIsOfferedLaterAndAFailedPutBackKeepsThem) {
    const auto gone = kept("Gone", 1'800'000'600);
    const auto there = kept("There", 1'800'000'000);
    Offer rig({gone, there});
    // Keyed by the project's path, not the kept file's, so only the first of the two counts as
    // missing.
    rig.gone.insert(gone.project);
    rig.putBackFails = true;
    rig.offer->start();

    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    const auto& first = rig.dialogs.messages[0];
    EXPECT_NE(first.message.find("The project's folder is still not there: " + gone.project.string() +
                                 ". The changes stay kept, and are offered again at the next start."),
              std::string::npos)
        << first.message;
    EXPECT_FALSE(choice(first, "Put Back"));
    ASSERT_TRUE(choice(first, "Later"));
    choice(first, "Later")->action();

    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    // This project is there, so Put Back is offered, but the rig answers with an error. That
    // brings up a third dialog, a report, although no kept changes are left to ask about.
    choice(rig.dialogs.messages[1], "Put Back")->action();
    ASSERT_EQ(rig.dialogs.messages.size(), 3u);
    EXPECT_EQ(rig.dialogs.messages[2].title, "Changes Not Put Back");
    // The middle of the text is the error code's own message, here the one for
    // read_only_file_system.
    EXPECT_EQ(rig.dialogs.messages[2].message, "The changes could not be written into " + there.project.string() +
                                                   ": Read-only file system\nThey stay kept in " + there.file.string() +
                                                   ", and are offered again at the next start.");
    // Neither Later nor a failed Put Back may discard the kept file, as it still holds the unsaved
    // changes.
    EXPECT_TRUE(rig.discarded.empty());
}

}  // namespace
}  // namespace sorven::shell
