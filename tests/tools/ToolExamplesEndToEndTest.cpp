// The example scenes shipped in tools/examples, as tools/README.md tells a
// new user to run them: each is read by the scene decoder the tools use and
// shows what the README says it shows; the phone project, run by
// sorven-live, composes a phone's pictures into its scene; the screen scene
// with its image and text layers is composed by sorven-compose.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "LinkToolsFixture.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/SceneListFile.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::LinkToolsTest;
using test::tool;
using test::ToolProcess;
using namespace std::chrono_literals;

// The examples are read from the source tree itself, so an edit to one of them is what these tests
// see.
const std::filesystem::path examples = std::filesystem::path(SORVEN_SOURCE_DIR) / "tools" / "examples";

// A file that cannot be opened is not reported here: the stream stays empty and the parser is
// handed empty text.
std::shared_ptr<Scene> readScene(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Scene::fromJson(parseBoundedJson(text.str()));
}

class ToolExamplesTest : public LinkToolsTest {};

TEST_F(ToolExamplesTest, TheExamplesDecodeToTheScenesTheReadmeDescribes) {
    std::string error;
    // The path is wrong or the file does not decode when this comes back empty; `error` then goes
    // into the failure message, and the assertion stops the test before the dereferences below.
    const auto project = readSceneListFile(examples / "phone-project.json", error);
    ASSERT_TRUE(project) << error;
    ASSERT_EQ(project->size(), 1u);
    EXPECT_EQ(project->front()->title(), "Phone");
    // ThePhoneProjectComposesAPhonesPictures starts its phone under this same ID, so the two must
    // change together.
    EXPECT_EQ(project->front()->baseLayerCaptureID(), "phone-1");
    EXPECT_EQ(project->front()->overlaysOf<OverlayText>().size(), 1u);

    std::shared_ptr<Scene> screen;
    ASSERT_NO_THROW(screen = readScene(examples / "screen-scene.json"));
    EXPECT_EQ(screen->baseLayerCaptureID(), "display_0");
    const auto images = screen->overlaysOf<OverlayImage>();
    ASSERT_EQ(images.size(), 1u);
    const auto imageName = images.front()->content().imageName;
    ASSERT_TRUE(imageName);
    // The name is resolved against the examples folder, the same folder the compose test passes as
    // --images.
    EXPECT_TRUE(std::filesystem::is_regular_file(examples / *imageName)) << *imageName << " is not shipped beside it";
    EXPECT_EQ(screen->overlaysOf<OverlayText>().size(), 1u);
}

TEST_F(ToolExamplesTest, ThePhoneProjectComposesAPhonesPictures) {
    // The 240 seconds outlast both waits below (60 s and 90 s), so the run should not end by
    // itself while the test still waits. With port 0 the system picks a free port, which the
    // "listening" event then tells.
    ToolProcess live(tool("sorven-live"),
                     {"--project", (examples / "phone-project.json").string(), "--seconds", "240", "--port", "0",
                      "--no-usb", "--socket", socketPath, "--service-type", serviceType},
                     environment);
    const auto listening = live.waitForEvent("listening", 60s);
    ASSERT_TRUE(listening) << "sorven-live did not listen";
    auto phone = startPhone({"--device-id", "phone-1", "--connect",
                             "127.0.0.1:" + std::to_string((*listening)["port"].get<int>()), "--pattern"});
    EXPECT_TRUE(live.waitFor(
        [](const json& e) {
            // The order matters: lines of other events may have no "scenes", and indexing a const
            // JSON object by a missing key is undefined. "Phone" is the scene's title from the
            // project file.
            return e.value("event", "") == "pictures" && e["scenes"].value("Phone", 0) > 0 && e.value("program", 0) > 0;
        },
        90s))
        << "the phone's pictures did not reach the example scene";
}

TEST_F(ToolExamplesTest, TheScreenSceneComposesWithItsImageAndText) {
    const auto out = dir / "screen.png";
    ToolProcess compose(tool("sorven-compose"),
                        {"--scene", (examples / "screen-scene.json").string(), "--input",
                         (examples / "badge.png").string(), "--images", examples.string(), "--out", out.string()},
                        environment);
    const auto status = compose.waitForExit(120s);
    ASSERT_TRUE(status);
    // Status 3 is looked at before the check for 0, so a machine without a GL device is told apart
    // from a failed composition.
    SORVEN_REQUIRE_SERVICE(*status != 3, "a GL device");
    ASSERT_EQ(*status, 0);
    // A PNG of the compositor's default output size.
    std::ifstream file(out, std::ios::binary);
    // 24 bytes reach just past the size: 8 of signature, 4 of chunk length, 4 of chunk type, then
    // width at 16 and height at 20.
    std::array<unsigned char, 24> header{};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(header.data()), header.size()));
    // PNG stores integers with the high byte first: 1920 is 00 00 07 80, that is 7 * 256 + 128.
    auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    EXPECT_EQ(be32(16), 1920);
    EXPECT_EQ(be32(20), 1080);
}

}  // namespace
}  // namespace sorven
