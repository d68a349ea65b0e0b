// The changes a quit could not save, kept for the next start: kept in the
// first place that takes them, found again, put back into their project
// once its folder is there (and never by making it again), and discarded.
// Read back they are outside input: a file that is damaged, oversized, a
// link, a pipe, or names no package, is refused with a reason and left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "kit/timeline/KeptChanges.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

// A saved project and a later state of it that was not saved.
struct Edited {
    explicit Edited(const fs::path& library) {
        test::configureConstantsForTests();
        context->newProjectURL = [library] { return library / "Proj.sorven"; };
        project = Timeline::make(context);
        EXPECT_FALSE(ProjectFileWriter::save(*project));
        saved = test::readFile(library / "Proj.sorven" / "proj.data");
        auto scenes = project->scenes();
        scenes.push_back(Scene::make("Added while the disk was gone"));
        project->setScenes(scenes);
        changes.project = library / "Proj.sorven";
        changes.reason = "The project's folder is no longer there.";
        changes.keptAt = 1'800'000'000;
        changes.data = project->encode();
    }
    std::shared_ptr<ProjectContext> context = ProjectContext::standalone();
    std::shared_ptr<Timeline> project;
    std::string saved;
    KeptChanges changes;
};

TEST(KeptChangesTest, KeptInTheFirstPlaceThatTakesThemFoundAndPutBackIntoTheirProject) {
    test::TempDir root;
    fs::create_directories(root / "library");
    Edited edited(root / "library");
    fs::create_directories(root / "data" / "sorven");
    std::ofstream(root / "data" / "sorven" / "Kept changes") << "not a folder";
    fs::create_directories(root / "home");
    const std::vector<KeepingPlace> places{{root / "data" / "sorven" / "Kept changes", root / "data"},
                                           {root / "home" / "Sorven kept changes", root / "home"}};

    auto outcome = edited.changes.keep(places, {});
    ASSERT_TRUE(outcome.keptAs);
    EXPECT_EQ(outcome.keptAs->parent_path(), places[1].folder);
    EXPECT_EQ(outcome.keptAs->extension(), KeptChanges::suffix);
    EXPECT_EQ(edited.changes.file, *outcome.keptAs);
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_EQ(outcome.refused[0].why, std::errc::not_a_directory);
    // Only this user reads what the project held.
    EXPECT_EQ(fs::status(*outcome.keptAs).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A second quit's changes to the same project are kept beside them.
    auto later = edited.changes;
    later.keptAt += 60;
    ASSERT_TRUE(later.keep(places, {}).keptAs);

    auto found = KeptChanges::find(places);
    EXPECT_TRUE(found.refused.empty());
    ASSERT_EQ(found.kept.size(), 2u);
    EXPECT_EQ(found.kept[0].file, later.file) << "newest first";
    const auto& first = found.kept[1];
    EXPECT_EQ(first.project, edited.changes.project);
    EXPECT_EQ(first.reason, edited.changes.reason);
    EXPECT_EQ(first.keptAt, edited.changes.keptAt);
    EXPECT_EQ(first.data, edited.changes.data);
    EXPECT_FALSE(first.alreadySaved());

    ASSERT_FALSE(first.putBack());
    EXPECT_TRUE(first.alreadySaved());
    auto opened = Timeline::load(first.project, edited.context);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(opened));
    EXPECT_EQ(std::get<std::shared_ptr<Timeline>>(opened)->scenes().back()->title(), "Added while the disk was gone");
    ASSERT_FALSE(first.discard());
    EXPECT_FALSE(fs::exists(first.file));
    EXPECT_EQ(KeptChanges::find(places).kept.size(), 1u);
}

TEST(KeptChangesTest, AProjectWhoseFolderIsStillGoneIsNotMadeAgain) {
    test::TempDir root;
    fs::create_directories(root / "library");
    Edited edited(root / "library");
    fs::remove_all(root / "library");
    EXPECT_EQ(edited.changes.putBack(), ProjectSaveError::packageGone);
    EXPECT_FALSE(fs::exists(root / "library"));
    EXPECT_FALSE(edited.changes.alreadySaved());
}

// Nothing is kept where the project's folder went: the deepest folder still
// there above it may be a bare mount point.
TEST(KeptChangesTest, NothingIsKeptWhereTheProjectWent) {
    test::TempDir root;
    fs::create_directories(root / "disk" / "co.sorven.library");
    Edited edited(root / "disk" / "co.sorven.library");
    fs::remove_all(root / "disk" / "co.sorven.library");
    fs::create_directories(root / "home");
    const std::vector<KeepingPlace> places{{root / "disk" / "sorven" / "Kept changes", root / "disk"},
                                           {root / "home" / "Sorven kept changes", root / "home"}};
    const auto outcome = edited.changes.keep(places, {vanishedAbove(edited.changes.project)});
    ASSERT_TRUE(outcome.keptAs);
    EXPECT_EQ(outcome.keptAs->parent_path(), places[1].folder);
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_EQ(outcome.refused[0].why, KeepingError::onVanishedDisk);
    EXPECT_TRUE(fs::is_empty(root / "disk"));

    // No place at all: none is kept, and each says why.
    fs::remove_all(root / "home");
    const auto none = edited.changes.keep(places, {vanishedAbove(edited.changes.project)});
    EXPECT_FALSE(none.keptAs);
    ASSERT_EQ(none.refused.size(), 2u);
    EXPECT_EQ(none.refused[1].why, KeepingError::baseMissing);
}

TEST(KeptChangesTest, WhatIsReadBackIsCheckedAndABadFileIsRefusedWithAReasonAndLeft) {
    test::TempDir root;
    fs::create_directories(root / "library");
    Edited edited(root / "library");
    const auto good = nlohmann::json::parse(edited.changes.encode());
    ASSERT_TRUE(KeptChanges::decode(edited.changes.encode()));
    const auto with = [&](const char* key, nlohmann::json value) {
        auto changed = good;
        if (value.is_discarded())
            changed.erase(key);
        else
            changed[key] = std::move(value);
        return changed.dump();
    };
    std::string deep = "1";
    for (int i = 0; i < 10; ++i) deep = "[" + deep + "]";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"no JSON", "{\"keptChanges\": 1,", "not readable: dataCorrupted"},
        {"not an object", "[1]", "not an object"},
        {"too deep", "{\"keptChanges\": " + deep + "}", "not readable: dataCorrupted"},
        {"another version", with("keptChanges", 2), "not a file of kept changes of this version"},
        {"no project", with("project", nlohmann::json(nlohmann::json::value_t::discarded)),
         "a field is missing or of the wrong kind"},
        {"data of the wrong kind", with("data", 5), "a field is missing or of the wrong kind"},
        {"a relative project", with("project", "library/Proj.sorven"), "the project is not a package's path"},
        {"a project path with ..", with("project", (root / "library" / ".." / "Proj.sorven").string()),
         "the project is not a package's path"},
        {"no package", with("project", "/etc/passwd"), "the project is not a package's path"},
        {"a time before 1970", with("keptAt", -5), "the time it was kept is before 1970"},
        {"a long reason", with("reason", std::string(KeptChanges::maximumReasonBytes + 1, 'x')),
         "the reason is too long"},
        {"a damaged project", with("data", "{\"scenes\": 7}"), "the project is damaged: keyNotFound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = KeptChanges::decode(c.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.reason);
    }

    // In a place: a damaged file, a link and a pipe are refused and left;
    // a file of another name is not looked at.
    const KeepingPlace place{root / "kept", root.path()};
    fs::create_directories(place.folder);
    std::ofstream(place.folder / "damaged.sorven-changes") << "{";
    fs::create_symlink(place.folder / "damaged.sorven-changes", place.folder / "link.sorven-changes");
    ASSERT_EQ(::mkfifo((place.folder / "pipe.sorven-changes").c_str(), 0600), 0);
    std::ofstream(place.folder / "notes.txt") << edited.changes.encode();
    const auto found = KeptChanges::find({place});
    EXPECT_TRUE(found.kept.empty());
    ASSERT_EQ(found.refused.size(), 3u);
    for (const auto& [file, why] : found.refused) {
        SCOPED_TRACE(file.string());
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
}  // namespace sorven
