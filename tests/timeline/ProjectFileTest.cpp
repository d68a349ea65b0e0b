// The project file: fixtures that read and write back to their golden
// files with keys sorted at every depth (as Python reads them), the time
// forms, the defaults of reading, the refusals, opening and saving.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>

#include "TimelineTestSupport.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Runs project files through decoding, encoding, loading and saving, and compares the results with
// golden files or values worked out by hand. Most cases start from full.json, often changed as
// parsed JSON, and then either decode the text directly or write it as proj.data into a temporary
// package and load that. Decoding reports a failure by throwing JsonDecodingError, whereas loading
// returns a variant with the timeline or a LoadError, so tests must ask which one they hold.
// FakeSurroundings provides the clock, the path of a new project and a table of recording lengths,
// which one test replaces with the real reading of movies.
const std::filesystem::path fixtures = SORVEN_TIMELINE_FIXTURES;

using test::readFile;

using test::writeFile;

// Python's own reading of the file: "sorted" when every object's keys come
// in ascending order, else the first offending keys.
std::string pythonKeyOrder(const std::filesystem::path& file) {
    // The order has to be checked on the text itself: nlohmann::json sorts the keys of its objects
    // when it parses, which would hide a wrong order. Python's object_pairs_hook gets the pairs of
    // each object, at every depth, as they stand in the file.
    const std::string script =
        "import json,sys\n"
        "bad=[]\n"
        "def hook(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    if keys!=sorted(keys): bad.append(keys)\n"
        "    return dict(pairs)\n"
        "json.load(open(sys.argv[1]),object_pairs_hook=hook)\n"
        "print('sorted' if not bad else bad[0])\n";
    // The script travels in an environment variable that the shell expands inside double quotes,
    // so its own quotes and line breaks need no escaping.
    const std::string command = std::string(SORVEN_PYTHON3) + " -c \"$SCRIPT\" '" + file.string() + "'";
    setenv("SCRIPT", script.c_str(), 1);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    std::array<char, 1024> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // The exit status is not needed: when Python fails, it prints no "sorted", and the caller's
    // comparison fails.
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Fixture {
    // The stem of two files: the input in the fixtures folder and the expected output in its
    // golden sub-folder.
    const char* name;
    // Clips without a stored id get fresh ones, written as "FRESH" in the golden file.
    bool freshIds = false;
    // GoogleTest finds this by its name and prints the fixture's name in messages instead of the
    // raw bytes of the struct.
    friend void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }
};

class ProjectFileFixture : public ::testing::TestWithParam<Fixture> {
protected:
    test::FakeSurroundings surroundings;
    test::TempDir dir;
};

TEST_P(ProjectFileFixture, ReadsAndWritesBackItsGoldenFileWithSortedKeys) {
    const auto& fixture = GetParam();
    const auto input = readFile(fixtures / (std::string(fixture.name) + ".json"));
    const auto timeline = surroundings.decode(input);
    const auto written = timeline->encode();

    const auto out = dir / "proj.data";
    writeFile(out, written);
    EXPECT_EQ(pythonKeyOrder(out), "sorted");

    auto value = nlohmann::json::parse(written);
    if (fixture.freshIds) {
        std::set<std::string> ids;
        for (auto& clip : value["clips"]) {
            const auto id = clip["id"].get<std::string>();
            EXPECT_TRUE(parseUuid(id).has_value()) << id;
            // Parsing the id and writing it again gives the standard form, so an id stored in
            // lower case would differ from it.
            EXPECT_EQ(id, uuidToString(*parseUuid(id))) << "upper case";
            ids.insert(id);
            // Fresh ids differ from run to run, so once checked they are replaced by the fixed
            // word in the golden file.
            clip["id"] = "FRESH";
        }
        // The set drops duplicates, so equal sizes mean that no two clips got the same id.
        EXPECT_EQ(ids.size(), value["clips"].size());
    }
    const auto golden = nlohmann::json::parse(readFile(fixtures / "golden" / (std::string(fixture.name) + ".json")));
    // Compares parsed values, so neither spacing nor key order counts here; the order was checked
    // on the text above.
    EXPECT_EQ(value, golden) << written;

    // What was written reads back to the same clips and writes the same again.
    const auto again = surroundings.decode(written);
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(again->clips().size(), timeline->clips().size());
    for (std::size_t i = 0; i < again->clips().size(); ++i) EXPECT_TRUE(*again->clips()[i] == *timeline->clips()[i]);
    // Here the text must match byte for byte. That holds for fresh ids too, since the written text
    // now stores them and the second reading keeps them.
    EXPECT_EQ(again->encode(), written);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProjectFileFixture,
                         ::testing::Values(Fixture{"full"}, Fixture{"lower-case-uuids"},
                                           Fixture{"no-ids-no-titles", true}, Fixture{"nulls"},
                                           Fixture{"no-current-scene-index"}, Fixture{"current-scene-index-beyond"},
                                           Fixture{"rational-times"}, Fixture{"open-clip"}, Fixture{"no-clips"}),
                         [](const auto& info) {
                             // GoogleTest does not accept hyphens in the names of parameterised
                             // tests, so "no-clips" becomes "no_clips".
                             std::string name = info.param.name;
                             for (auto& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(ProjectFileTimes, NumbersReadAtTimescale30000AndRationalFormsExactly) {
    test::FakeSurroundings surroundings;
    auto timeline = surroundings.decode(readFile(fixtures / "rational-times.json"));
    const auto first = timeline->clips()[0];
    // The stored fraction 600/600 is kept as it is, not reduced to 1/1.
    EXPECT_EQ(first->startTime.value, 600);
    EXPECT_EQ(first->startTime.timescale, 600);
    EXPECT_EQ(first->endTime->value, 3);
    EXPECT_EQ(first->endTime->timescale, 2);
    const auto second = timeline->clips()[1];
    // A plain number of seconds is put on the 30000 timescale: 2.5 × 30000 = 75000.
    EXPECT_EQ(second->startTime.value, 75000);  // 2.5 s
    EXPECT_EQ(second->startTime.timescale, 30000);

    auto full = surroundings.decode(readFile(fixtures / "full.json"));
    full->clips()[0]->startTime = MediaTime::make(3, 2);
    full->clips()[0]->endTime = MediaTime::make(1, 3);  // not a whole number of 1/30000 s steps
    // Writing does not keep the timescales 2 and 3. After the round trip 3/2 s is 1.5 × 30000 =
    // 45000 steps, and 1/3 s is 10000 steps.
    auto back = surroundings.decode(full->encode());
    EXPECT_EQ(back->clips()[0]->startTime.value, 45000);
    EXPECT_EQ(back->clips()[0]->startTime.timescale, 30000);
    EXPECT_EQ(back->clips()[0]->endTime->value, 10000);
}

TEST(ProjectFileReading, TheCurrentSceneIsTheStoredOneWhenThereIsSuchAScene) {
    test::FakeSurroundings surroundings;
    auto valid = surroundings.decode(readFile(fixtures / "full.json"));
    EXPECT_EQ(valid->currentScene(), valid->scenes()[1]);
    // An index past the last scene and a missing index both fall back to the first scene; neither
    // makes the file unreadable.
    for (const char* name : {"current-scene-index-beyond.json", "no-current-scene-index.json"}) {
        auto timeline = surroundings.decode(readFile(fixtures / name));
        EXPECT_EQ(timeline->currentScene(), timeline->scenes()[0]) << name;
    }
    auto open = surroundings.decode(readFile(fixtures / "open-clip.json"));
    // Decoding alone leaves a clip without an end open. Closing such clips belongs to loading a
    // package, as the tests of crashed recordings show.
    EXPECT_FALSE(open->clips()[1]->endTime.has_value());
    EXPECT_FALSE(open->clips()[1]->selectedClipContainer()->mediaFilename.has_value());
    // Neither an open end nor a missing media file makes a clip ambient.
    for (auto& clip : open->clips()) EXPECT_FALSE(clip->isAmbient());
}

// Each case changes the full fixture and must be refused with that kind at that path.
struct BadCase {
    const char* what;
    // Edits a private copy of the parsed full.json in place.
    std::function<void(nlohmann::json&)> change;
    JsonDecodingError::Kind kind;
    // Compared exactly: keys are joined by dots and array positions stand in brackets, as in
    // clips[0].startTime.
    const char* path;
};

TEST(ProjectFileReading, RefusesWhatDoesNotDecodeAndSaysWhere) {
    test::FakeSurroundings surroundings;
    using K = JsonDecodingError::Kind;
    // The kinds divide the cases: keyNotFound for an absent key, typeMismatch for a value of the
    // wrong JSON type, and dataCorrupted for a value of the right type that cannot be used.
    const std::vector<BadCase> cases = {
        {"no scenes", [](auto& j) { j["scenes"] = nlohmann::json::array(); }, K::dataCorrupted, "scenes"},
        {"no clips key", [](auto& j) { j.erase("clips"); }, K::keyNotFound, "clips"},
        {"no version", [](auto& j) { j.erase("version"); }, K::keyNotFound, "version"},
        {"clips not an array", [](auto& j) { j["clips"] = 3; }, K::typeMismatch, "clips"},
        {"no start time", [](auto& j) { j["clips"][0].erase("startTime"); }, K::keyNotFound, "clips[0].startTime"},
        {"time as text", [](auto& j) { j["clips"][0]["startTime"] = "1"; }, K::typeMismatch, "clips[0].startTime"},
        {"zero timescale",
         [](auto& j) {
             // The timescale divides the value, so zero describes no time at all.
             j["clips"][0]["endTime"] = {{"value", 1}, {"timescale", 0}};
         },
         K::dataCorrupted, "clips[0].endTime.timescale"},
        {"huge timescale",
         [](auto& j) {
             // 1LL << 40 is 1,099,511,627,776, more than 32 bits hold. The LL matters, as shifting
             // a 32-bit int that far is undefined.
             j["clips"][0]["endTime"] = {{"value", 1}, {"timescale", 1LL << 40}};
         },
         K::dataCorrupted, "clips[0].endTime.timescale"},
        {"time the number form cannot carry",
         [](auto& j) {
             // The value itself fits in 64 bits, but on the 30000 timescale it would need 2.7 ×
             // 10^23 steps, which does not. The fault lies in the time as a whole, so the path
             // stops at endTime.
             j["clips"][0]["endTime"] = {{"value", 9000000000000000000LL}, {"timescale", 1}};
         },
         K::dataCorrupted, "clips[0].endTime"},
        {"time beyond range", [](auto& j) { j["clips"][0]["endTime"] = 1e300; }, K::dataCorrupted, "clips[0].endTime"},
        {"no selected container", [](auto& j) { j["clips"][1].erase("selectedClipContainer"); }, K::keyNotFound,
         "clips[1].selectedClipContainer"},
        {"no containers", [](auto& j) { j["clips"][1].erase("recordedClipContainers"); }, K::keyNotFound,
         "clips[1].recordedClipContainers"},
        {"bad scene id", [](auto& j) { j["clips"][0]["recordedClipContainers"][1]["sceneID"] = "nope"; },
         K::dataCorrupted, "clips[0].recordedClipContainers[1].sceneID"},
        {"bad clip id", [](auto& j) { j["clips"][1]["id"] = 5; }, K::typeMismatch, "clips[1].id"},
    };
    const auto full = nlohmann::json::parse(readFile(fixtures / "full.json"));
    for (const auto& bad : cases) {
        // A fresh copy for each case, so that one change cannot cause the refusal of the next.
        auto value = full;
        bad.change(value);
        try {
            surroundings.decode(value.dump());
            // Reached only when decoding did not throw. It is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << bad.what << ": read";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), bad.kind) << bad.what << ": " << error.what();
            EXPECT_EQ(error.codingPath(), bad.path) << bad.what;
        }
    }
    // Text that is no JSON, or nests without end, is refused before anything is built.
    for (const std::string& text : {std::string("{\"clips\": ["), std::string(100000, '[')}) {
        // The caller needs to catch just this one type; an exception of the JSON library's own
        // would fail the check.
        EXPECT_THROW(surroundings.decode(text), JsonDecodingError);
    }
}

TEST(ProjectOpening, AFailedOpenCarriesTheFileBytesOrNoData) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    auto value = nlohmann::json::parse(readFile(fixtures / "full.json"));
    value["scenes"] = nlohmann::json::array();
    // The indented form makes the comparison strict: the error must carry the file's text with its
    // line breaks and spaces, not a re-encoding of it.
    const auto bytes = value.dump(2);
    writeFile(dir / "Empty.sorven" / "proj.data", bytes);
    auto result = surroundings.load(dir / "Empty.sorven");
    ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(result));
    EXPECT_EQ(std::get<Timeline::LoadError>(result).data, bytes);
    // Logged as its length and digest only.
    EXPECT_EQ(
        std::get<Timeline::LoadError>(result).dataString().rfind(std::to_string(bytes.size()) + " bytes, SHA-256 ", 0),
        0u);

    auto missing = surroundings.load(dir / "Missing.sorven");
    ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(missing));
    // There was no file to read, so data is absent, and the log text says so instead of giving a
    // length and digest.
    EXPECT_FALSE(std::get<Timeline::LoadError>(missing).data.has_value());
    EXPECT_EQ(std::get<Timeline::LoadError>(missing).dataString(), "no data");

    // The byte 0xFF never occurs in UTF-8, so this cannot be read as text. The explicit length
    // makes it exactly the 3 bytes expected below.
    writeFile(dir / "Binary.sorven" / "proj.data", std::string("\xff\xfe{", 3));
    auto binary = surroundings.load(dir / "Binary.sorven");
    ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(binary));
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the digest unchecked.
    EXPECT_EQ(std::get<Timeline::LoadError>(binary).dataString().rfind("3 bytes, SHA-256 ", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "Binary.sorven" / "proj.data")) << "a refused file is kept";
}

// A pipe or a folder where "proj.data" belongs would hold a reader for
// ever; it is refused at once, by the library and by every tool command
// that opens a project, and the refusal says what was found.
TEST(ProjectOpening, AProjectFileThatIsNoRegularFileIsRefusedAtOnce) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Pipe.sorven");
    ASSERT_EQ(::mkfifo((dir / "Pipe.sorven" / "proj.data").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "Folder.sorven" / "proj.data");
    const struct {
        const char* package;
        const char* found;
    } cases[] = {{"Pipe.sorven", "a named pipe"}, {"Folder.sorven", "a folder"}};
    for (const auto& c : cases) {
        auto result = surroundings.load(dir / c.package);
        ASSERT_TRUE(std::holds_alternative<Timeline::LoadError>(result)) << c.package;
        const auto& error = std::get<Timeline::LoadError>(result);
        // Refused by the kind of file, before any content was read, so there are no bytes to
        // carry.
        EXPECT_FALSE(error.data.has_value());
        EXPECT_EQ(error.reason, std::string("\"proj.data\": ") + c.found + ", not a regular file");
    }

    // The tool inherits this, so its settings go to the temporary folder and not to those of the
    // user running the test.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    for (const char* command : {"dump", "clips", "replay", "delete-all-clips"}) {
        // The time-out only keeps a hanging tool from holding the test.
        const std::string line = "timeout 60 " + std::string(SORVEN_TIMELINE_TOOL) + " " + command + " '" +
                                 (dir / "Pipe.sorven").string() + "' 2>/dev/null";
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string out;
        char buffer[1024];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        const int status = pclose(pipe);
        // WEXITSTATUS has a meaning only after a normal exit, so this must come first and be
        // fatal.
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 1) << command << " (124: it hung)";
        // Takes the first line, or all the output when there is no line break. Parsing without
        // exceptions gives a discarded value for bad text.
        const auto reply = nlohmann::json::parse(out.substr(0, out.find('\n')), nullptr, false);
        // The default is true, so a reply without "ok" fails the check as well.
        EXPECT_EQ(reply.value("ok", true), false) << command << ": " << out;
        EXPECT_EQ(reply.value("reason", ""), "\"proj.data\": a named pipe, not a regular file") << command;
    }
}

TEST(ProjectOpening, OnlyAnAmbientProjectGetsAnOpenAmbientClip) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    writeFile(dir / "Empty.sorven" / "proj.data", readFile(fixtures / "no-clips.json"));
    writeFile(dir / "Recorded.sorven" / "proj.data", readFile(fixtures / "full.json"));

    auto ambient = std::get<std::shared_ptr<Timeline>>(surroundings.load(dir / "Empty.sorven"));
    ASSERT_EQ(ambient->clips().size(), 1u);
    EXPECT_TRUE(ambient->clips()[0]->isAmbient());
    EXPECT_FALSE(ambient->clips()[0]->endTime.has_value());
    EXPECT_EQ(ambient->clips()[0]->selectedClipContainer()->sceneID, ambient->currentScene()->id());
    // The ambient clip begins at the moment of opening, read from the surroundings' clock, and has
    // no end yet.
    EXPECT_EQ(ambient->clips()[0]->startTime, surroundings.now());
    EXPECT_EQ(ambient->filePathURL(), dir / "Empty.sorven");

    auto recorded = std::get<std::shared_ptr<Timeline>>(surroundings.load(dir / "Recorded.sorven"));
    // The two stored clips are all there is; opening added no ambient one.
    EXPECT_EQ(recorded->clips().size(), 2u);
    EXPECT_FALSE(recorded->isAmbient());
}

TEST(ProjectOpening, ARecordingCutShortByACrashIsClosedAtItsFilesEndOrItsStart) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    auto value = nlohmann::json::parse(readFile(fixtures / "full.json"));
    value["clips"][0].erase("endTime");  // cA.mp4, which lasts 2 s
    value["clips"][1].erase("endTime");  // no media file
    writeFile(dir / "Crashed.sorven" / "proj.data", value.dump());
    writeFile(dir / "Crashed.sorven" / "Media" / "cA.mp4", "movie");
    // Keyed by file name. The file written above holds no real movie, so the length of 2 s can
    // come only from this table.
    surroundings.lengths["cA.mp4"] = MediaTime::make(2, 1);

    auto timeline = std::get<std::shared_ptr<Timeline>>(surroundings.load(dir / "Crashed.sorven"));
    // The end is a position in the recording, so the file's length is used as it is and not added
    // to the clip's start.
    EXPECT_EQ(*timeline->clips()[0]->endTime, MediaTime::make(2, 1));
    // Without a file there is no length to use, so the clip ends where it starts and lasts no
    // time.
    EXPECT_EQ(*timeline->clips()[1]->endTime, timeline->clips()[1]->startTime);

    // The next recording's first clip leaves the old ones as they are.
    surroundings.startRecording();
    timeline->addRecordedClip(timeline->currentScene());
    // Still its own start, 2.5 s or 75000 steps of 1/30000 s: a clip closed on opening is not
    // closed again by the new recording.
    EXPECT_EQ(*timeline->clips()[1]->endTime, MediaTime::fromSeconds(2.5, 30000));
}

TEST(ProjectOpening, TheLengthOfACrashedRecordingComesFromItsMovie) {
    test::FakeSurroundings surroundings;
    // The real reading of movie headers, not the surroundings' table.
    surroundings.context->recordingLength = ProjectContext::standalone()->recordingLength;
    test::TempDir dir;
    const auto media = dir / "Crashed.sorven" / "Media";
    std::filesystem::create_directories(media);
    ASSERT_TRUE(test::copySharedClip(
        "-f lavfi -i testsrc=size=64x48:rate=30:duration=1.5 -c:v libx264 -preset ultrafast", media / "cA.mp4"));
    auto value = nlohmann::json::parse(readFile(fixtures / "full.json"));
    value["clips"][0].erase("endTime");  // cA.mp4, 1.5 s from its start at 0.1 s
    value["clips"][1].erase("endTime");
    // A file that exists but cannot be read as a movie must end like a missing one: the clip is
    // closed at its start.
    value["clips"][1]["selectedClipContainer"]["mediaFilename"] = "cB.mp4";  // not a movie
    writeFile(dir / "Crashed.sorven" / "proj.data", value.dump());
    writeFile(media / "cB.mp4", "not a movie");

    auto timeline = std::get<std::shared_ptr<Timeline>>(surroundings.load(dir / "Crashed.sorven"));
    // At 30 pictures a second one lasts about 0.033 s, so the tolerance allows the movie's length
    // to be off by about one picture.
    EXPECT_NEAR(timeline->clips()[0]->endTime->seconds(), 1.5, 0.05);
    EXPECT_EQ(*timeline->clips()[1]->endTime, timeline->clips()[1]->startTime);
}

TEST(ProjectSaving, ANewProjectSavesNoClipsAndTheWriterReplacesTheFileWhole) {
    test::FakeSurroundings surroundings;
    test::TempDir dir;
    surroundings.newProject = dir / "New.sorven";
    auto timeline = surroundings.makeProject();
    // In memory the new project has one open ambient clip; the saved file checked below must leave
    // it out.
    ASSERT_EQ(timeline->clips().size(), 1u);
    EXPECT_TRUE(timeline->clips()[0]->isAmbient());
    EXPECT_FALSE(timeline->clips()[0]->endTime.has_value());
    EXPECT_EQ(timeline->currentScene()->title(), "Default");

    // A temporary file left by a crashed save goes with the next save.
    writeFile(dir / "New.sorven" / ".proj.data.Ab12Cd", "half a proj");
    ASSERT_FALSE(ProjectFileWriter::save(*timeline));
    const auto saved = nlohmann::json::parse(readFile(dir / "New.sorven" / "proj.data"));
    EXPECT_EQ(saved["clips"], nlohmann::json::array());
    EXPECT_EQ(saved["scenes"].size(), 1u);
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir / "New.sorven"))
        names.push_back(entry.path().filename().string());
    // The exact list shows two things: the old temporary file is gone, and the save left none of
    // its own behind.
    EXPECT_EQ(names, std::vector<std::string>{"proj.data"});

    // A time that is not finite fails the encoding; the saved file stays.
    const auto before = readFile(dir / "New.sorven" / "proj.data");
    surroundings.startRecording();
    // The ambient clip is replaced by a recorded one because, as seen above, an ambient clip is
    // not written, and its time would not reach the encoder.
    timeline->deleteAllClips(false);
    timeline->addRecordedClip(timeline->currentScene());
    timeline->clips().back()->endTime = MediaTime::positiveInfinityTime();
    EXPECT_THROW(timeline->encode(), std::domain_error);
    // save turns the failure into a returned error instead of letting the exception through, and
    // the comparison below shows that proj.data was not touched.
    EXPECT_TRUE(ProjectFileWriter::save(*timeline));
    EXPECT_EQ(readFile(dir / "New.sorven" / "proj.data"), before);
}

}  // namespace
}  // namespace sorven
