/*
 * Exercises numbered file names at three levels: incrementer parses a number at either end of a
 * name, sameOrIncremented picks a free path for a wanted one, and createSameOrIncremented also
 * creates the file or folder it picks. The naming tests put the competing entries in place
 * themselves before asking, while the creation tests rely on each call occupying its name for the
 * next.
 */
#include "kit/core/helpers/NameCounter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "support/TestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

class NameCounterTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    std::string next(const std::string& name, IncrementerMode mode = IncrementerMode::suffix) {
        const fs::path result = sameOrIncremented(dir / name, mode);
        EXPECT_EQ(result.parent_path(), dir.path());
        return result.filename().string();
    }
    test::TempDir dir;
};

}  // namespace

TEST(Incrementer, FindsTheNumberAtEitherEnd) {
    using M = IncrementerMode;
    // An Incrementer holds the value, the position where its digits start and how many there are:
    // Clip_0007 gives 7, starting at 5, four digits wide. The largest signed 64-bit integer,
    // 9223372036854775807, still parses; one more gives nullopt.
    const struct {
        std::string name;
        M mode;
        std::optional<Incrementer> expected;
    } cases[] = {
        {"Clip_7", M::suffix, Incrementer{7, 5, 1}},
        {"Clip_0007", M::suffix, Incrementer{7, 5, 4}},
        {"001_Camera", M::prefix, Incrementer{1, 0, 3}},
        {"001_Camera", M::suffix, std::nullopt},
        {"Take_", M::suffix, std::nullopt},
        {"", M::prefix, std::nullopt},
        {"12", M::prefix, Incrementer{12, 0, 2}},
        {"Clip\xC2\xB2", M::suffix, std::nullopt},  // a superscript two is numeric but no digit
        {"Clip\xC2\xB2"
         "1",
         M::suffix, std::nullopt},  // the whole numeric run must parse
        {"Clip_9223372036854775807", M::suffix, Incrementer{9223372036854775807, 5, 19}},
        {"Clip_9223372036854775808", M::suffix, std::nullopt},
        {"\xD9\xA3_x", M::prefix, std::nullopt},  // an Arabic-Indic three
    };
    for (const auto& c : cases) EXPECT_EQ(incrementer(c.name, c.mode), c.expected) << c.name;
}

TEST_F(NameCounterTest, SuffixCounterFindsTheNextFreeName) {
    // A free name that already ends in a number is kept, but one without a number gets _001 even
    // when it is free. A taken number goes up until the name is free, padded to at least three
    // digits: Clip_7 and Clip_0007 both become Clip_008, and 999 grows to 1000. The largest 64-bit
    // value cannot go up, so a new _001 follows it.
    const struct {
        std::vector<std::string> existing;
        std::string asked;
        std::string expected;
    } cases[] = {
        {{}, "Clip.mov", "Clip_001.mov"},
        {{"Clip_001.mov"}, "Clip.mov", "Clip_002.mov"},
        {{}, "Clip_005.mov", "Clip_005.mov"},
        {{"Clip_005.mov"}, "Clip_005.mov", "Clip_006.mov"},
        {{"Clip_7.mov"}, "Clip_7.mov", "Clip_008.mov"},
        {{"Clip_0007.mov"}, "Clip_0007.mov", "Clip_008.mov"},
        {{"Clip_999.mov"}, "Clip_999.mov", "Clip_1000.mov"},
        {{"Take_.mov"}, "Take_.mov", "Take_001.mov"},
        {{"Clip_3.mov", "Clip_004.mov", "Clip_005.mov"}, "Clip_3.mov", "Clip_006.mov"},
        {{"Clip\xC2\xB2.mov"}, "Clip\xC2\xB2.mov", "Clip\xC2\xB2_001.mov"},
        {{"Clip.mov", "Clip_001.mov", "Clip_002.mov"}, "Clip.mov", "Clip_003.mov"},
        {{"Clip_9223372036854775807.mov"}, "Clip_9223372036854775807.mov", "Clip_9223372036854775807_001.mov"},
        {{}, "notes", "notes_001"},
    };
    for (const auto& c : cases) {
        // A new directory per row keeps one row's files from occupying names in the next.
        test::TempDir fresh;
        for (const auto& name : c.existing) std::ofstream(fresh / name) << "x";
        EXPECT_EQ(sameOrIncremented(fresh / c.asked, IncrementerMode::suffix).filename(), c.expected) << c.asked;
    }
}

TEST_F(NameCounterTest, PrefixCounterMovesToTheEndOnceTheFrontIsTaken) {
    touch("Camera.mov");
    EXPECT_EQ(next("Camera.mov", IncrementerMode::prefix), "001_Camera.mov");
    touch("001_Camera.mov");
    EXPECT_EQ(next("Camera.mov", IncrementerMode::prefix), "002_Camera.mov");
    touch("002_Camera.mov");
    // At the front the count only moves from 001 to 002. With both taken, it continues at the end
    // of 002_Camera, as _001 and then _002.
    EXPECT_EQ(next("Camera.mov", IncrementerMode::prefix), "002_Camera_001.mov");
    touch("002_Camera_001.mov");
    EXPECT_EQ(next("Camera.mov", IncrementerMode::prefix), "002_Camera_002.mov");
    // The leading underscore serves as the separator, so it is not doubled.
    EXPECT_EQ(next("_Screen.mov", IncrementerMode::prefix), "001_Screen.mov");
}

TEST_F(NameCounterTest, ADanglingLinkOccupiesItsName) {
    // The target is never created, so an existence check that follows links would call this name
    // free.
    fs::create_symlink(dir / "gone", dir / "Clip_001.mov");
    EXPECT_EQ(next("Clip.mov"), "Clip_002.mov");
}

TEST_F(NameCounterTest, ParallelCreatorsNeverShareAName) {
    constexpr int writers = 8;
    constexpr int perWriter = 25;
    // One list per writer, sized before the threads start, lets each thread append to its own
    // without a lock.
    std::vector<std::vector<fs::path>> created(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                auto path = createSameOrIncremented(dir / "Rec.mov", IncrementerMode::prefix);
                if (path) created[static_cast<std::size_t>(w)].push_back(*path);
            }
        });
    for (auto& t : threads) t.join();
    std::set<fs::path> all;
    for (const auto& list : created) all.insert(list.begin(), list.end());
    // The set merges duplicates and failed calls add nothing, so only 8 * 25 = 200 distinct
    // successes reach this size.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(writers * perWriter));
    for (const auto& path : all) {
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(path.extension(), ".mov");
    }
    EXPECT_TRUE(all.count(dir / "001_Rec.mov"));
}

TEST_F(NameCounterTest, CreatesFoldersAndReportsAFolderItCannotWriteTo) {
    const auto project =
        createSameOrIncremented(dir / "Project.sorven", IncrementerMode::suffix, CountedItem::directory);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->filename(), "Project_001.sorven");
    EXPECT_TRUE(fs::is_directory(*project));
    const auto second =
        createSameOrIncremented(dir / "Project.sorven", IncrementerMode::suffix, CountedItem::directory);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "Project_002.sorven");
    // The parent folder does not exist, so the call returns an empty result.
    EXPECT_FALSE(createSameOrIncremented(dir / "missing" / "Clip.mov", IncrementerMode::suffix));
}
