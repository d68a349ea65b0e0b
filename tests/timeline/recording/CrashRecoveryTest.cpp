// A recording killed without warning (SIGKILL, as a crash or a power loss
// would stop it) keeps what it wrote: the next opening of its project by the
// tool brings the movie into "Media" as a clip that plays, and a movie that
// cannot be read is removed with one log line. Export work files of a killed
// export go at the same opening; a recording still being written does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/media/assets/MovieLength.h"
#include "kit/timeline/RecordingJournal.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Run {
    int status = -1;
    std::string output;
    std::string errors;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the tool to its end: its standard output and its log.
Run tool(const std::vector<std::string>& arguments) {
    test::TempDir scratch;
    const auto errors = scratch / "errors.txt";
    std::string command = SORVEN_TIMELINE_TOOL;
    for (const auto& argument : arguments) command += " " + quoted(argument);
    command += " 2>" + quoted(errors.string());
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream log(errors);
    run.errors.assign(std::istreambuf_iterator<char>(log), {});
    return run;
}

std::vector<nlohmann::json> clipsOf(const Run& run) {
    std::vector<nlohmann::json> clips;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (auto value = nlohmann::json::parse(line, nullptr, false); value.is_object() && value.contains("id"))
            clips.push_back(value);
    return clips;
}

std::size_t entriesNamed(const fs::path& folder, const std::string& ending) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        count += name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    }
    return count;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(CrashRecoveryTest, ARecordingKilledTwelveSecondsInComesBackAsAClipThatPlays) {
    test::configureConstantsForTests();
    test::TempDir library;
    const fs::path processing = library / ".processing";
    double written = 0;
    {
        test::ToolProcess recording(SORVEN_TIMELINE_TOOL, {"record", "--library", library.path().string(), "--seconds",
                                                           "60", "--source", "display_1"});
        // Twelve seconds into the recording by its own clock: a loaded
        // machine sends the pictures late, so the time is read from the
        // movie being written, whose whole fragments can be read meanwhile.
        ASSERT_TRUE(recording.waitForErrorText("Sending", 60s));
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const auto& entry : fs::directory_iterator(processing))
                    if (entry.path().extension() == ".mp4")
                        if (auto length = movieLength(entry.path())) written = length->seconds();
                if (written >= 11.0) return true;
                std::this_thread::sleep_for(100ms);
                return false;
            },
            std::chrono::minutes(3)))
            << "the movie being written holds " << written << " s";
        ASSERT_EQ(::kill(recording.pid(), SIGKILL), 0);
        ASSERT_TRUE(recording.waitForExit(30s));
    }
    fs::path package;
    for (const auto& entry : fs::directory_iterator(library.path()))
        if (entry.path().extension() == ".sorven") package = entry.path();
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(entriesNamed(processing, ".mp4"), 1u) << "the killed recording's movie is aside";
    EXPECT_FALSE(fs::exists(package / "Media" / "cdisplay_1.mp4"));

    const auto opened = tool({"clips", package.string()});
    ASSERT_EQ(opened.status, 0) << opened.errors;
    const auto clips = clipsOf(opened);
    ASSERT_EQ(clips.size(), 1u) << opened.output;
    const auto& clip = clips.front();
    EXPECT_FALSE(clip["ambient"].get<bool>());
    EXPECT_EQ(clip["media"], (package / "Media" / "cdisplay_1.mp4").string());
    // Everything written whole before the kill is there; at most the
    // fragment under way was lost.
    EXPECT_GE(clip["duration"].get<double>(), written - 0.05);
    EXPECT_GE(clip["duration"].get<double>(), 10.0);
    EXPECT_LE(clip["duration"].get<double>(), 12.5);
    const auto probed = test::probe(package / "Media" / "cdisplay_1.mp4");
    ASSERT_TRUE(probed.is_object());
    EXPECT_NEAR(test::number(probed["format"], "duration"), clip["duration"].get<double>(), 0.1);
    EXPECT_EQ(test::stream(probed, "video")["codec_name"], "hevc");
    EXPECT_EQ(entriesNamed(processing, ".mp4"), 0u);
    EXPECT_EQ(entriesNamed(processing, ".recording"), 0u);

    // The project file holds the clip: the next opening finds it again and
    // recovers nothing twice.
    const auto again = tool({"clips", package.string()});
    ASSERT_EQ(clipsOf(again).size(), 1u) << again.output;
    EXPECT_EQ(occurrences(again.errors, "Recovered"), 0u);
}

TEST(CrashRecoveryTest, AnUnreadableLeftoverIsRemovedOnceAndWorkFilesGoButALiveRecordingStays) {
    test::configureConstantsForTests();
    test::TempDir library;
    const fs::path processing = library / ".processing";
    const auto made = tool({"new", "--library", library.path().string()});
    ASSERT_EQ(made.status, 0) << made.errors;
    const fs::path package = made.output.substr(0, made.output.find('\n'));
    fs::create_directories(processing);

    const auto note = [&](const fs::path& movie) {
        RecordingJournal journal{package / "Media" / (movie.stem().string() + "_c.mp4"), "display_1"};
        auto lock = journal.create(movie);
        EXPECT_TRUE(lock);
        return lock ? std::move(*lock) : nullptr;
    };
    // Killed before its first fragment: a header cut short.
    const auto broken = processing / "2026-01-01.mp4";
    std::ofstream(broken) << std::string(
        "\0\0\0\x20"
        "ftypqt  ",
        12);
    note(broken).reset();
    // Another process still writes this one: its note is locked.
    const auto live = processing / "2026-01-02.mp4";
    std::ofstream(live) << "being written";
    const auto held = note(live);
    // A killed export's work file, and a file that only looks like one.
    const auto work = processing / "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.mp4";
    std::ofstream(work) << "half a clip";
    const auto lower = processing / "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.mp4";
    std::ofstream(lower) << "someone's movie";

    const auto opened = tool({"clips", package.string()});
    ASSERT_EQ(opened.status, 0) << opened.errors;
    EXPECT_TRUE(clipsOf(opened).empty() || !clipsOf(opened).front()["media"].is_string()) << opened.output;
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(broken)));
    EXPECT_EQ(occurrences(opened.errors, "could not be read and was removed: 2026-01-01.mp4"), 1u) << opened.errors;
    EXPECT_TRUE(fs::exists(live)) << "a recording being written is left alone";
    EXPECT_TRUE(fs::exists(RecordingJournal::pathFor(live)));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(lower));

    const auto again = tool({"clips", package.string()});
    EXPECT_EQ(occurrences(again.errors, "was removed"), 0u) << "said once";
}

}  // namespace
}  // namespace sorven
