// Scene JSON against fixture files. Each good fixture decodes, is written
// again, and Python's json.tool with sorted keys prints what we wrote
// exactly as it prints the fixture's golden file; what we wrote decodes to
// an equal scene that writes the same again. Each bad case (a JSON patch of
// the full fixture) fails with the kind and the coding path it names.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>

#include "SceneTestSupport.h"
#include "kit/core/Log.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// json.tool's view of a file: sorted keys, its own number and string forms.
std::string jsonTool(const std::filesystem::path& file) {
    // The single quotes keep a path with spaces as one shell argument. Only standard output comes
    // back through the pipe, so the tool's own error text is not part of the result.
    const std::string command = std::string(SORVEN_PYTHON3) + " -m json.tool --sort-keys '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // Failures are returned as text instead of asserted, so the caller has to check that the
    // result looks like JSON before comparing two of them.
    if (!pipe) return "popen failed";
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // pclose waits for the child and gives its wait status, not its plain exit code: on Linux an
    // exit with 1 is reported here as 256.
    const int status = pclose(pipe);
    if (status != 0) out += "\njson.tool exited with " + std::to_string(status);
    return out;
}

// One row of the good suite. The same file name is looked up twice: among the fixtures for the
// input and under golden/ for the expected output.
struct GoodFixture {
    const char* file;
    // An error-level line the decoding must log, or nothing.
    const char* loggedError;

    // gtest finds this by argument lookup and prints the file name for a failing parameter, not
    // the raw bytes of the struct.
    friend void PrintTo(const GoodFixture& fixture, std::ostream* out) { *out << fixture.file; }
};

class SceneJsonGoodFixture : public ::testing::TestWithParam<GoodFixture> {
protected:
    // Runs before each fixture, so the camera is already attached when the test body decodes
    // against fakes.root().
    void SetUp() override {
        test::configureConstantsForTests();
        // The local camera some fixtures name is attached.
        fakes.devices->attach("usb-0000:00:14.0-1", "HD Pro Webcam C920");
    }
    test::FakeMachine fakes;
};

// Compares twice: against the golden file through json.tool, which evens out key order and number
// spelling, and against a second decode of our own output.
TEST_P(SceneJsonGoodFixture, WritesItsGoldenFileAndReadsBackEqual) {
    const auto& fixture = GetParam();
    const auto input = test::readJson(test::sceneFixture(fixture.file));

    std::vector<Log::Entry> errors;
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry);
    });
    const auto scene = Scene::fromJson(input, fakes.root());
    // The watch ends here, so errors logged by the writing or the second decode below do not count
    // towards the fixture's expected line.
    watch.cancel();
    if (fixture.loggedError) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, fixture.loggedError);
    } else {
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(errors.empty()) << errors.front().message;
    }

    const auto written = scene->toJson();
    test::TempDir dir;
    const auto ours = dir / "written.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before json.tool opens it.
    std::ofstream(ours) << written.dump(2);
    const auto golden = test::sceneFixture(std::string("golden/") + fixture.file);
    const auto expected = jsonTool(golden);
    // Without this, two runs failing the same way, such as both returning "popen failed", would
    // compare equal and pass.
    ASSERT_NE(expected.find('{'), std::string::npos) << expected;
    EXPECT_EQ(jsonTool(ours), expected);

    const auto again = Scene::fromJson(parseBoundedJson(written.dump()), fakes.root());
    EXPECT_EQ(*again, *scene);
    // Scenes compare equal by id alone, so this comparison of the JSON is what catches a field
    // lost or changed in the second decode.
    EXPECT_EQ(again->toJson(), written);
}

// gtest accepts only letters, digits and underscores in a parameter's name: "full-scene.json"
// loses its extension and becomes "full_scene".
std::string fixtureName(const ::testing::TestParamInfo<GoodFixture>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SceneJsonGoodFixture,
    ::testing::Values(GoodFixture{"full-scene.json", nullptr}, GoodFixture{"no-theme-no-base-layer.json", nullptr},
                      GoodFixture{"null-base-layer.json", nullptr},
                      GoodFixture{"image-base-layer.json", "Unsupported base layer type"},
                      GoodFixture{"legacy-rectangles.json", nullptr}, GoodFixture{"text-nulls.json", nullptr},
                      GoodFixture{"camera-keys.json", nullptr}, GoodFixture{"screen-sources.json", nullptr}),
    fixtureName);

// One entry of bad-cases.json. The patch is applied to the full fixture, so each case states just
// its difference from a document that decodes.
struct BadCase {
    std::string name;
    nlohmann::json patch;
    std::string kind;
    std::string path;
    std::string description;

    friend void PrintTo(const BadCase& bad, std::ostream* out) { *out << bad.name; }
};

// Called by ValuesIn while gtest registers the tests, before any SetUp runs. An entry without a
// name, patch, kind or path throws here from at(); a missing description becomes an empty string.
std::vector<BadCase> badCases() {
    std::vector<BadCase> cases;
    for (const auto& entry : test::readJson(test::sceneFixture("bad-cases.json")))
        cases.push_back({entry.at("name"), entry.at("patch"), entry.at("kind"), entry.at("path"),
                         entry.value("description", std::string())});
    return cases;
}

class SceneJsonBadCase : public ::testing::TestWithParam<BadCase> {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
};

TEST_P(SceneJsonBadCase, FailsNamingTheExpectedKey) {
    const auto& bad = GetParam();
    // patch() returns a changed copy and throws if an operation does not fit the document, so a
    // patch must be kept in step with full-scene.json.
    const auto document = test::readJson(test::sceneFixture("full-scene.json")).patch(bad.patch);
    const auto error = test::decodingError([&] { Scene::fromJson(document); });
    ASSERT_TRUE(error);
    EXPECT_EQ(JsonDecodingError::name(error->kind()), bad.kind) << error->what();
    EXPECT_EQ(error->codingPath(), bad.path) << error->what();
    // The wording is compared only where the case gives one; kind and path are compared for each
    // case.
    if (!bad.description.empty()) {
        EXPECT_EQ(error->description(), bad.description);
    }
}

// The names come straight from the JSON file, so they must be unique there and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, SceneJsonBadCase, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(SceneJsonBounds, OversizedDeepOrMalformedTextIsRefusedBeforeDecoding) {
    const std::string valid = test::readText(test::sceneFixture("full-scene.json"));
    EXPECT_NO_THROW(parseBoundedJson(valid));
    // The first limit is one byte less than the text's own length, so a document just over the
    // size is refused.
    EXPECT_TRUE(test::decodingError([&] { parseBoundedJson(valid, JsonLimits{valid.size() - 1, 64}); }));

    // Brackets inside strings do not count; real nesting does.
    EXPECT_NO_THROW(parseBoundedJson(R"({"title": "[[[[[[[[[[[[[[[[[[[["})", JsonLimits{1024, 2}));
    // 100000 nested arrays, refused under the default limits. A parser that recursed once per
    // bracket could run out of stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto tooDeep = test::decodingError([&] { parseBoundedJson(deep); });
    ASSERT_TRUE(tooDeep);
    EXPECT_EQ(tooDeep->kind(), JsonDecodingError::Kind::dataCorrupted);

    // In order: no text, an object left open, a key without a value, a byte that is not valid
    // UTF-8, and a complete array followed by more text.
    for (const char* text : {"", "{", "{\"id\": }", "{\"title\": \"\xff\"}", "[1, 2] x"}) {
        const auto error = test::decodingError([&] { parseBoundedJson(text); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->kind(), JsonDecodingError::Kind::dataCorrupted);
    }
}

TEST(SceneJsonBounds, NumbersBeyondDoubleAreRefusedNotWrittenBackAsNull) {
    test::configureConstantsForTests();
    auto text = test::readText(test::sceneFixture("full-scene.json"));
    const auto at = text.find("\"zoom\": 0.5");
    ASSERT_NE(at, std::string::npos);
    // The 11 characters replaced are exactly "zoom": 0.5 with its quotes. 1e999 is valid JSON
    // grammar but beyond the largest double, about 1.8e308.
    text.replace(at, 11, "\"zoom\": 1e999");
    const auto refused = test::decodingError([&] { Scene::fromJson(parseBoundedJson(text)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), JsonDecodingError::Kind::dataCorrupted);

    // A document built in memory may hold one; it is refused where it stands.
    auto document = test::readJson(test::sceneFixture("full-scene.json"));
    // Setting the value in the tree bypasses the parser, so the refusal has to come from the scene
    // decoder, which can name the coding path.
    document["autoFrameSettings"]["zoom"] = std::numeric_limits<double>::infinity();
    const auto error = test::decodingError([&] { Scene::fromJson(document); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->codingPath(), "autoFrameSettings.zoom");
}

}  // namespace
}  // namespace sorven
