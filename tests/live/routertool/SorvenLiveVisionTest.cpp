// sorven-live's vision end to end: opencv-doc's face photo shown by a fake
// camera and by phone-sim (as an HEVC clip) in two scenes with automatic
// framing. Wherever the vision gate lets the analysis run, both scenes crop
// onto the face; where it does not, they keep the whole picture. The gate
// as this machine's calibration decides (its report must agree with its own
// measurement), forced on by the user setting, and without the models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "kit/compositing/vision/VisionModels.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/Scene.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::ToolProcess;
using namespace std::chrono_literals;

// Both cameras show this one photo: the fake camera reads it directly and the phone streams a clip
// made from it. The clip stretches it to 1280x720, but normalized positions survive a stretch
// along each axis, so one expected face centre serves both scenes.
const char* facePhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
// The face's centre in the photo, normalized with the origin at the lower
// left (pixel 238, 112 of 548x342).
constexpr double faceX = 238.0 / 548, faceY = 1.0 - 112.0 / 342;
// A crop at this zoom is 1 / 1.6 = 0.625 of the picture on each side. Around the face centre
// (about 0.434, 0.673) it spans roughly 0.122 to 0.747 across and 0.360 to 0.985 up, so it fits
// inside the picture and can be centred without meeting an edge.
constexpr double zoom = 1.6;

// Each value picks three things together: what SetUp writes to the settings, what environment()
// adds, and which report the test expects.
enum class Gate { measured, forcedOn, modelsMissing };

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct VisionCase {
    const char* name;
    Gate gate;
};

std::shared_ptr<Scene> framedScene(const std::string& title, Camera camera) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(std::move(camera))));
    scene->setAutoFraming(true);
    scene->setAutoFrameSettings({AutoFrameSettings::Framing::center, AutoFrameSettings::Speed::fast, zoom});
    return scene;
}

// Size may be off by 0.02 and the centre by 0.05. A missing width or height reads as 1, which is
// 0.375 away from 0.625, so an incomplete crop fails.
bool cropsOntoTheFace(const json& crop) {
    const double width = crop.value("width", 1.0), height = crop.value("height", 1.0);
    const double midX = crop.value("x", 0.0) + width / 2, midY = crop.value("y", 0.0) + height / 2;
    return std::abs(width - 1 / zoom) < 0.02 && std::abs(height - 1 / zoom) < 0.02 && std::abs(midX - faceX) < 0.05 &&
           std::abs(midY - faceY) < 0.05;
}

// The defaults are deliberately wrong values (-1 for the origin, 0 for the size), so a missing
// field can't pass for the whole picture.
bool isWholePicture(const json& crop) {
    return std::abs(crop.value("x", -1.0)) < 1e-6 && std::abs(crop.value("y", -1.0)) < 1e-6 &&
           std::abs(crop.value("width", 0.0) - 1) < 1e-6 && std::abs(crop.value("height", 0.0) - 1) < 1e-6;
}

class SorvenLiveVisionTest : public testing::TestWithParam<VisionCase> {
protected:
    static void SetUpTestSuite() { test::configureConstantsForTests(); }

    void SetUp() override {
        // These checks come before the clip is made from the photo. They cover all three gates,
        // even the one without models, which hides them only from the child processes.
        SORVEN_REQUIRE_SERVICE(std::filesystem::exists(facePhoto), "opencv-doc's face photo");
        SORVEN_REQUIRE_SERVICE(
            std::filesystem::exists(vision::modelsDirectory() / vision::faceModelFile) &&
                std::filesystem::exists(vision::modelsDirectory() / vision::personSegmentationModelFile),
            "vision models (scripts/fetch-models)");
        // The photo is an installed file that no test changes: the arguments
        // alone still name the clip.
        clip_ = test::sharedClip(std::string("-loop 1 -i ") + facePhoto +
                                     " -frames:v 30 -r 30 -vf scale=1280:720,format=yuv420p -c:v libx265 -preset "
                                     "ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
                                 "hevc")
                    .string();
        ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";

        json scenes = json::array();
        // The id has to match the name in SORVEN_FAKE_CAMERAS, as "phone-1" below has to match
        // phone-sim's --device-id. The scene titles are the keys the test later looks up in the
        // reports.
        scenes.push_back(framedScene("Camera", Camera::avCamera("face-cam"))->toJson());
        scenes.push_back(
            framedScene("Phone", Camera::networkCamera(NetworkDevice::make("phone-1", "Phone", nullptr)))->toJson());
        std::ofstream(dir / "project.json") << scenes.dump();

        // An ofstream doesn't create directories, so without this the settings file would silently
        // not be written. The path lies under the XDG_CONFIG_HOME that environment() sets.
        std::filesystem::create_directories(dir / "config" / "sorven");
        if (GetParam().gate == Gate::forcedOn)
            std::ofstream(dir / "config" / "sorven" / "settings.json") << R"({"values":{"forceCapableGPU":true}})";
    }

    const std::string& clip() const { return clip_; }
    ToolProcess::Environment environment() const {
        ToolProcess::Environment environment{{"XDG_RUNTIME_DIR", dir.path().string()},
                                             {"XDG_CONFIG_HOME", (dir / "config").string()},
                                             {"DISPLAY", ""},
                                             {"SORVEN_FAKE_CAMERAS", std::string("face-cam:") + facePhoto}};
        // Nothing creates this directory, so the path leads to no models.
        if (GetParam().gate == Gate::modelsMissing)
            environment.emplace_back("SORVEN_VISION_MODELS", (dir / "no-models").string());
        return environment;
    }

    test::TempDir dir;
    std::string clip_;
    const std::string serviceType = "_slv" + std::to_string(::getpid() % 100000) + "._tcp";
};

TEST_P(SorvenLiveVisionTest, FramedScenesCropOntoTheFaceWhereVisionRuns) {
    ToolProcess live((test::binaryDirectory() / "sorven-live").string(),
                     {"--project", (dir / "project.json").string(), "--seconds", "240", "--port", "0", "--no-usb",
                      "--service-type", serviceType},
                     environment());
    // Port 0 lets the system choose a free port, so the phone can only be started once this event
    // has told the number.
    const auto listening = live.waitForEvent("listening", 30s);
    ASSERT_TRUE(listening) << "sorven-live did not listen";
    ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "phone-1", "--connect", "127.0.0.1:" + std::to_string((*listening)["port"].get<int>()),
         "--hevc", clip(), "--service-type", serviceType},
        environment());

    const auto report = live.waitForEvent("vision", 120s);
    ASSERT_TRUE(report) << "sorven-live did not say whether vision runs";
    RecordProperty("vision", report->dump());
    bool runs = false;
    switch (GetParam().gate) {
        case Gate::measured: {
            // Whichever way this machine's load sways it, the answer follows
            // the measured cost.
            ASSERT_TRUE((*report)["msPerPicture"].is_number()) << report->dump();
            // A number is asserted first because get<double>() throws on null.
            EXPECT_GT((*report)["maskMs"].get<double>(), 0);
            EXPECT_GT((*report)["facesMs"].get<double>(), 0);
            // The expected answer is worked out from the report's own figures: 12 ms against a
            // budget of 16.5 must give capable, 20 ms must not, and exactly 16.5 still counts as
            // capable.
            runs = (*report)["msPerPicture"].get<double>() <= (*report)["budgetMs"].get<double>();
            EXPECT_EQ((*report)["budgetMs"].get<double>(), 16.5);
            break;
        }
        case Gate::forcedOn:
            runs = true;
            EXPECT_EQ((*report)["reason"], "forced on by the forceCapableGPU setting");
            // Null here means that no measured cost is reported when the setting decides.
            EXPECT_TRUE((*report)["msPerPicture"].is_null());
            break;
        case Gate::modelsMissing:
            EXPECT_NE((*report)["reason"].get<std::string>().find("models missing"), std::string::npos)
                << report->dump();
            EXPECT_TRUE((*report)["msPerPicture"].is_null());
            break;
    }
    // This must stop the test on a mismatch, since the branch below is chosen by the expected
    // value and would otherwise wait for crops that don't fit the actual gate.
    ASSERT_EQ((*report)["capable"].get<bool>(), runs) << report->dump();

    // The event name is tested first so that "framing" is looked up only in "pictures" events;
    // operator[] on a const json requires the key to exist.
    const auto framing = [](const json& e, const char* title) {
        return e.value("event", "") == "pictures" && e["framing"].contains(title);
    };
    if (runs) {
        for (const char* title : {"Camera", "Phone"}) {
            // Reports whose crop is not yet on the face simply don't match, so the crop may take
            // time to arrive. Each scene has its own 90 seconds.
            const auto framed = live.waitFor(
                [&](const json& e) { return framing(e, title) && cropsOntoTheFace(e["framing"][title]); }, 90s);
            EXPECT_TRUE(framed) << title << " never cropped onto the face";
        }
        return;
    }
    // Without analysis the crop holds the whole picture while both scenes
    // go on composing.
    const auto later = live.waitFor(
        [&](const json& e) {
            // Waiting for second 5 lets several reports gather for the loop below.
            return framing(e, "Camera") && framing(e, "Phone") && e["scenes"].value("Camera", 0) > 0 &&
                   e["scenes"].value("Phone", 0) > 0 && e.value("second", 0) >= 5;
        },
        90s);
    ASSERT_TRUE(later) << "the scenes did not compose";
    int seen = 0;
    // Goes through all the reports gathered, so a crop that moved and came back would fail too.
    for (const auto& e : live.events("pictures"))
        for (const char* title : {"Camera", "Phone"})
            if (e["framing"].contains(title)) {
                ++seen;
                EXPECT_TRUE(isWholePicture(e["framing"][title])) << title << ": " << e.dump();
            }
    // Counts scene crops, not reports: two reports naming both scenes make 4. Without it the loop
    // could pass having checked nothing.
    EXPECT_GE(seen, 4);
}

INSTANTIATE_TEST_SUITE_P(Gates, SorvenLiveVisionTest,
                         testing::Values(VisionCase{"asCalibrated", Gate::measured},
                                         VisionCase{"forcedOn", Gate::forcedOn},
                                         VisionCase{"withoutModels", Gate::modelsMissing}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorven
