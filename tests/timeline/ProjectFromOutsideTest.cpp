// Packages from outside (a file browser, a scene pack): a "proj.data" that
// is a link is refused unread, whatever it points at, and neither the
// library's error nor the console tool tells anything of its target; media
// names reached through a link are no files of the package; a project of
// more scenes than allowed is refused with a message, and refusing a very
// large one (60,000 scenes, as a hostile pack held) stays small.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "TimelineTestSupport.h"
#include "kit/platform/Uuid.h"
#include "kit/timeline/Timeline.h"
#include "support/TestSupport.h"

// Declared by hand at global scope, because inside the namespace the name would mean another
// variable. runMeasured hands it to posix_spawn, so whatever a test sets with setenv before the
// call reaches the tool.
extern char** environ;

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::writeFile;

const fs::path projectFixtures = SORVEN_TIMELINE_FIXTURES;

// What a child wrote and how it ended, with its peak resident size.
struct ChildRun {
    // Stays -1 when the child could not be started, could not be waited for, or was ended by a
    // signal, so a test expecting exit code 1 fails in all three cases.
    int exitCode = -1;
    std::string out;
    // Linux reports ru_maxrss in KiB, so the value is stored without conversion.
    long maxResidentKiB = 0;
    std::chrono::milliseconds took{};
};

// Runs the console tool (under a time-out that only catches a hang) with
// its output in a file, and takes its resource use from wait4.
ChildRun runMeasured(const std::vector<std::string>& arguments, const fs::path& outFile) {
    // posix_spawn does no PATH search, hence the absolute path. The time-out passes on the tool's
    // own exit code and returns 124 when it had to stop it, so a hang cannot pass for the 1 of a
    // refusal.
    std::vector<std::string> all = {"/usr/bin/timeout", "300", SORVEN_TIMELINE_TOOL};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so that vector must be complete before this
    // loop and stay unchanged until the spawn; growing it later could move the strings.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open: descriptor 2 then shares descriptor 1's file and write position, so
    // neither stream overwrites the other and a search of the output covers error messages too.
    // The other way round, errors would go to the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of -1, so anything but 0 means that
    // there is no child to wait for.
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {};
    // Also reaps the child. The usage covers the time-out and the descendants it has waited for,
    // which is how the tool's peak gets here although it is a grandchild.
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKiB = usage.ru_maxrss;  // the tool's, or the time-out's when larger
    run.out = readFile(outFile);
    return run;
}

// A project file of `count` scenes of the smallest stored form.
std::string projectOfScenes(std::size_t count) {
    const json scene = json::parse(readFile(projectFixtures / "no-clips.json"))["scenes"][0];
    json scenes = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        json each = scene;
        // Each copy gets an id of its own, so the number of scenes is what sets these projects
        // apart, not a repeated id.
        each["id"] = makeUuidString();
        scenes.push_back(std::move(each));
    }
    return json{{"clips", json::array()}, {"currentSceneIndex", 0}, {"scenes", std::move(scenes)}, {"version", 1}}
        .dump();
}

TEST(ProjectFromOutside, AProjectFileThatIsALinkIsRefusedUnreadAndNothingOfItsTargetIsTold) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    const std::string canary = "CANARY-" + makeUuidString();
    // The environment of every process started from here holds it too.
    ::setenv("SORVEN_TEST_CANARY", canary.c_str(), 1);
    // The "token=" in front is searched for separately below, so a leak that cuts the line off
    // before the canary is noticed as well.
    writeFile(dir / "secret.txt", "token=" + canary + "\n");
    // A valid project elsewhere: a link would pass it off as the package's own.
    writeFile(dir / "elsewhere" / "proj.data", readFile(projectFixtures / "no-clips.json"));
    // A relative target is resolved from the folder holding the link, so "../secret.txt" in
    // Relative.sorven leads to the same secret as the absolute one. /proc/self/environ is the
    // environment of whichever process opens it, as it was when that process started: the tool
    // would find the canary there, having inherited it.
    const struct {
        const char* package;
        fs::path target;
    } cases[] = {
        {"Absolute.sorven", dir / "secret.txt"},
        {"Relative.sorven", "../secret.txt"},
        {"Environment.sorven", "/proc/self/environ"},
        {"ValidElsewhere.sorven", dir / "elsewhere" / "proj.data"},
    };
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    for (const auto& c : cases) {
        const auto package = dir / c.package;
        fs::create_directories(package);
        fs::create_symlink(c.target, package / "proj.data");

        auto result = surroundings.load(package);
        // An ASSERT, because std::get on the next line would throw if the load had succeeded.
        ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(result)) << c.package;
        const auto& error = std::get<Timeline::LoadError>(result);
        EXPECT_FALSE(error.data.has_value()) << c.package << ": the target was read";
        // Compared as a whole: a single added word, such as the target's path, would fail here.
        EXPECT_EQ(error.reason, "\"proj.data\": a link, not a regular file") << c.package;
        EXPECT_EQ(error.loggedReason, error.reason) << c.package;
        EXPECT_EQ(error.dataString(), "no data") << c.package;

        // Both commands must refuse on their own; the output file is truncated at every run, so
        // each search sees the text of one command only.
        for (const char* command : {"dump", "clips"}) {
            const auto run = runMeasured({command, package.string()}, dir / "tool.out");
            EXPECT_EQ(run.exitCode, 1) << c.package << " " << command << ": " << run.out;
            EXPECT_NE(run.out.find("a link, not a regular file"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find(canary), std::string::npos) << c.package << " " << command << ": " << run.out;
            EXPECT_EQ(run.out.find("token="), std::string::npos) << run.out;
        }
        // is_symlink looks at the link itself without following it, so this also fails if the link
        // was replaced by a regular file.
        EXPECT_TRUE(fs::is_symlink(package / "proj.data")) << "a refused package is left as it is";
    }
    EXPECT_EQ(readFile(dir / "secret.txt"), "token=" + canary + "\n");
    ::unsetenv("SORVEN_TEST_CANARY");
}

TEST(ProjectFromOutside, ADamagedProjectFileIsLoggableOnlyAsItsLengthDigestAndTheKindOfDamage) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    const std::string canary = "CANARY-" + makeUuidString();
    // Values the decoder would quote in its own words, and text that is no JSON.
    auto value = json::parse(readFile(projectFixtures / "no-clips.json"));
    // Still well-formed JSON, so this case gets past the parser and fails on the value, whereas
    // NoJson breaks off inside a string and fails in the parser. Both carry the canary to a place
    // an error message is likely to quote.
    value["scenes"][0]["autoFrameSettings"]["framing"] = canary;
    const struct {
        const char* package;
        std::string bytes;
    } cases[] = {{"BadValue.sorven", value.dump()}, {"NoJson.sorven", "[\"" + canary}};
    for (const auto& c : cases) {
        writeFile(dir / c.package / "proj.data", c.bytes);
        auto result = surroundings.load(dir / c.package);
        ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(result)) << c.package;
        const auto& error = std::get<Timeline::LoadError>(result);
        // Unlike the refused link, a damaged file has been read, so the error must hold exactly
        // its bytes; an empty optional would compare unequal.
        EXPECT_EQ(error.data, c.bytes) << "the bytes stay with the caller";
        EXPECT_NE(error.reason.find(canary), std::string::npos) << "the user is told what is wrong: " << error.reason;
        const auto summary = error.dataString();
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with".
        EXPECT_EQ(summary.rfind(std::to_string(c.bytes.size()) + " bytes, SHA-256 ", 0), 0u) << summary;
        // 16 is the length of " bytes, SHA-256 " and 64 that of the digest in hex. A file with a
        // two-digit length gives 2 + 16 + 64 = 82 characters, which leaves no room for anything
        // after the digest.
        EXPECT_EQ(summary.size(), std::to_string(c.bytes.size()).size() + 16 + 64) << summary;
        EXPECT_EQ(summary.find(canary), std::string::npos) << summary;
        EXPECT_EQ(error.loggedReason.rfind("\"proj.data\" is damaged: ", 0), 0u) << error.loggedReason;
        // The two texts differ on purpose: `reason` may quote the file to the user, while
        // `loggedReason` names the kind of damage without the value.
        EXPECT_EQ(error.loggedReason.find(canary), std::string::npos) << error.loggedReason;
    }
    // The same bytes, the same digest: what a report can be matched with.
    writeFile(dir / "Again.sorven" / "proj.data", cases[1].bytes);
    // The packages have different names, so equal summaries also show that the name plays no part
    // in them.
    EXPECT_EQ(std::get<Timeline::LoadError>(surroundings.load(dir / "Again.sorven")).dataString(),
              std::get<Timeline::LoadError>(surroundings.load(dir / cases[1].package)).dataString());
}

TEST(ProjectFromOutside, MediaNamesReachedThroughALinkAreNoFilesOfThePackage) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    writeFile(dir / "outside" / "movie.mp4", "someone else's movie");
    writeFile(dir / "outside" / "sub" / "movie.mp4", "someone else's movie");
    const auto package = dir / "Project.sorven";
    const auto media = package / "Media";
    writeFile(media / "own.mp4", "our movie");
    writeFile(media / "real" / "own.mp4", "our movie");
    fs::create_symlink(dir / "outside" / "movie.mp4", media / "link.mp4");
    // Leads to a regular file in the same folder and is still expected to be turned down: being a
    // link decides, not where it ends.
    fs::create_symlink("own.mp4", media / "inner-link.mp4");
    fs::create_directory_symlink(dir / "outside" / "sub", media / "folder-link");
    auto value = json::parse(readFile(projectFixtures / "full.json"));
    writeFile(package / "proj.data", value.dump());
    auto timeline = std::get<std::shared_ptr<Timeline>>(surroundings.load(package));
    // Serves for both timelines below, since both packages are written from the same `value`.
    const auto scene = timeline->scenes().front()->id();

    // No value means "not a file of this package". A missing file is something else:
    // "not-yet-recorded.mp4" still gets its path. In "folder-link/movie.mp4" the last part is a
    // regular file and only the folder before it is a link, so checking the last part alone would
    // not be enough.
    const struct {
        const char* name;
        std::optional<fs::path> expected;
    } cases[] = {
        {"own.mp4", media / "own.mp4"},
        {"real/own.mp4", media / "real" / "own.mp4"},
        {"not-yet-recorded.mp4", media / "not-yet-recorded.mp4"},
        {"link.mp4", std::nullopt},
        {"inner-link.mp4", std::nullopt},
        {"folder-link/movie.mp4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeline->mediaFileURL(ClipContainer(scene, std::string(c.name))), c.expected) << c.name;

    // "Media" itself a link: nothing in it is the package's.
    const auto other = dir / "Other.sorven";
    writeFile(other / "proj.data", value.dump());
    fs::create_directory_symlink(dir / "outside", other / "Media");
    auto linked = std::get<std::shared_ptr<Timeline>>(surroundings.load(other));
    EXPECT_EQ(linked->mediaFileURL(ClipContainer(scene, std::string("movie.mp4"))), std::nullopt);
}

// Tests both sides of the limit: exactly maximumScenes must load with all its scenes, one more
// must not. The expected text spells out 1001 and 1000, and the next test repeats the 1000, so a
// change of maximumScenes needs both edited.
TEST(ProjectFromOutside, AProjectOfMoreScenesThanAllowedIsRefusedWithAMessage) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    writeFile(dir / "Most.sorven" / "proj.data", projectOfScenes(Timeline::maximumScenes));
    auto most = surroundings.load(dir / "Most.sorven");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(most));
    EXPECT_EQ(std::get<std::shared_ptr<Timeline>>(most)->scenes().size(), Timeline::maximumScenes);

    writeFile(dir / "More.sorven" / "proj.data", projectOfScenes(Timeline::maximumScenes + 1));
    auto more = surroundings.load(dir / "More.sorven");
    ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(more));
    const auto& error = std::get<Timeline::LoadError>(more);
    EXPECT_NE(error.reason.find("The project holds 1001 scenes, more than the 1000 allowed."), std::string::npos)
        << error.reason;
    // The log gets only the place of the damage; the counts stay in `reason`.
    EXPECT_EQ(error.loggedReason, "\"proj.data\" is damaged: dataCorrupted at scenes");
}

TEST(ProjectFromOutside, ASixtyThousandScenePackageIsRefusedQuicklyAndSmall) {
    test::TempDir dir;
    const auto package = dir / "Huge.sorven";
    writeFile(package / "proj.data", projectOfScenes(60'000));
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const auto run = runMeasured({"dump", package.string()}, dir / "tool.out");
    std::cout << "refused in " << run.took.count() << " ms, peak " << run.maxResidentKiB / 1024 << " MiB ("
              << fs::file_size(package / "proj.data") / (1024 * 1024) << " MiB project file)\n";
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // The output also holds what went to the error stream, so only the first line is parsed and
    // the JSON reply has to come first. With exceptions off, a line that is no JSON gives a
    // discarded value.
    const auto reply = json::parse(run.out.substr(0, run.out.find('\n')), nullptr, false);
    // The default is true, so a reply without "ok" fails instead of passing as a refusal.
    EXPECT_EQ(reply.value("ok", true), false) << run.out;
    EXPECT_NE(reply.value("reason", "").find("holds 60000 scenes, more than the 1000 allowed"), std::string::npos)
        << run.out;
    // 500 * 1024 = 512,000 KiB, or 500 MiB. The time taken is printed but not compared, as it
    // depends on the machine.
    EXPECT_LT(run.maxResidentKiB, 500 * 1024) << "peak resident size in KiB";
}

}  // namespace
}  // namespace sorven
