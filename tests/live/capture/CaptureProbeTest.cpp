// sorven-capture-probe end to end on a fake camera: the device list (without
// our own virtual camera), two seconds of pictures with face analysis, the
// PNG, what it says of vision, and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/compositing/vision/VisionModels.h"
#include "kit/platform/Sanitizers.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

const char* facePhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

#if SORVEN_ADDRESS_SANITIZER
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

struct Run {
    int status = -1;
    std::vector<nlohmann::json> lines;
    std::vector<nlohmann::json> events(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& line : lines)
            if (line.value("event", "") == name) found.push_back(line);
        return found;
    }
};

// `environment`: NAME=VALUE assignments for the probe alone.
Run probe(const std::string& arguments, const std::string& environment = "") {
    test::TempDir dir;
    const auto out = dir / "out.jsonl";
    const auto command = environment + " " + (test::binaryDirectory() / "sorven-capture-probe").string() + " " +
                         arguments + " >" + out.string() + " 2>" + (dir / "err.txt").string();
    Run run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        run.lines.push_back(parsed);
    }
    return run;
}

TEST(CaptureProbeTest, ListsAFakeCameraAsJsonLines) {
    auto run = probe("--fake-camera probe-cam --list");
    EXPECT_EQ(run.status, 0);
    auto devices = run.events("device");
    auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d["id"] == "probe-cam"; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ((*it)["kind"], "camera");
    EXPECT_EQ((*it)["backend"], "fake");
}

TEST(CaptureProbeTest, TheLoopbackDeviceOfTheCameraHostIsNotListedAsACamera) {
    test::TempDir dir;
    const auto nodes = dir / "nodes.json";
    test::writeFile(nodes, R"([
        {"node": "/dev/video0", "driver": "uvcvideo", "card": "Integrated Camera", "capture": true},
        {"node": "/dev/video4", "driver": "v4l2 loopback", "card": "Sorven Camera", "capture": true}
    ])");
    auto run = probe("--v4l2-nodes " + nodes.string() + " --list");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> cameras;
    for (const auto& device : run.events("device"))
        if (device["kind"] == "camera" && device["backend"] == "v4l2") cameras.push_back(device.value("node", ""));
    EXPECT_EQ(cameras, std::vector<std::string>{"/dev/video0"});

    // A file that is no node list is refused, not taken for an empty machine.
    test::writeFile(nodes, R"([{"node": "/dev/video0", "capture": true}])");
    EXPECT_EQ(probe("--v4l2-nodes " + nodes.string() + " --list").status, 2);
}

TEST(CaptureProbeTest, CapturesTwoSecondsOfTaggedPicturesWithFacesAtMostFourASecond) {
    SORVEN_REQUIRE_SERVICE(std::filesystem::exists(facePhoto), "opencv-doc's face photo");
    SORVEN_REQUIRE_SERVICE(std::filesystem::exists(vision::modelsDirectory() / vision::faceModelFile),
                           "vision models (scripts/fetch-models)");
    test::TempDir dir;
    const auto png = dir / "last.png";
    auto run = probe(std::string("--fake-camera messi:") + facePhoto + " --capture messi --seconds 2 --faces --png " +
                     png.string());
    ASSERT_EQ(run.status, 0);
    const auto pictures = run.events("picture");
    // 30 a second for two seconds; a loaded machine drops a few late ones,
    // a sanitizer build (several times slower at the analysis) many.
    EXPECT_GE(pictures.size(), underSanitizer ? 10u : 40u);
    EXPECT_LE(pictures.size(), 66u);
    ASSERT_GE(pictures.size(), 2u);
    // Dropping late pictures, rather than queueing them, keeps pictures
    // coming over the whole window.
    EXPECT_GE(pictures.back()["pts"].get<double>() - pictures.front()["pts"].get<double>(), 1.7);
    for (const auto& p : pictures) {
        EXPECT_EQ(p["id"], "messi");
        EXPECT_EQ(p["format"], "420f");
        EXPECT_EQ(p["width"], 548);
        EXPECT_EQ(p["height"], 342);
    }
    const auto faces = run.events("faces");
    ASSERT_FALSE(faces.empty());
    // At most four face requests a second (the exact spacing is the
    // manager's test; here results are stamped when printed).
    const auto window = [&](const nlohmann::json& e) {
        const int t = e["t"].get<int>();
        return t >= pictures.front()["t"].get<int>() && t <= pictures.front()["t"].get<int>() + 2000;
    };
    EXPECT_LE(std::count_if(faces.begin(), faces.end(), window), 9);
    EXPECT_EQ(faces.back()["faces"].size(), 1u);
    EXPECT_TRUE(run.events("mask").empty());  // not asked for

    const auto summary = run.events("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["pictures"].get<std::size_t>(), pictures.size());
    std::ifstream file(png, std::ios::binary);
    unsigned char header[24] = {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), 24));
    EXPECT_EQ(header[1], 'P');
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 548);
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 342);
}

// Whether vision runs, and why, before capturing: as this machine's
// calibration measured (the answer follows the reported cost, whichever way
// the machine's load sways it), turned off by the user setting, and without
// the models, where asking for faces finds none.
TEST(CaptureProbeTest, SaysWhetherVisionRunsAndWhy) {
    SORVEN_REQUIRE_SERVICE(std::filesystem::exists(facePhoto), "opencv-doc's face photo");
    SORVEN_REQUIRE_SERVICE(std::filesystem::exists(vision::modelsDirectory() / vision::faceModelFile) &&
                               std::filesystem::exists(vision::modelsDirectory() / vision::personSegmentationModelFile),
                           "vision models (scripts/fetch-models)");
    test::TempDir dir;
    std::filesystem::create_directories(dir / "off" / "sorven");
    std::ofstream(dir / "off" / "sorven" / "settings.json") << R"({"values":{"forceCapableGPU":false}})";
    const std::string capture = std::string(" --fake-camera face:") + facePhoto + " --capture face --seconds 1";

    {
        SCOPED_TRACE("as calibrated");
        auto run = probe(capture);
        ASSERT_EQ(run.status, 0);
        const auto vision = run.events("vision");
        ASSERT_EQ(vision.size(), 1u);
        ASSERT_TRUE(vision[0]["msPerPicture"].is_number()) << vision[0].dump();
        EXPECT_GT(vision[0]["maskMs"].get<double>(), 0);
        EXPECT_GT(vision[0]["facesMs"].get<double>(), 0);
        EXPECT_EQ(vision[0]["capable"].get<bool>(),
                  vision[0]["msPerPicture"].get<double>() <= vision[0]["budgetMs"].get<double>())
            << vision[0].dump();
        EXPECT_NE(vision[0]["reason"].get<std::string>().find("a picture at 1920x1080"), std::string::npos);
        ASSERT_EQ(run.events("capturing").size(), 1u);
        EXPECT_EQ(run.events("capturing")[0]["visionCapable"], vision[0]["capable"]);
    }
    {
        SCOPED_TRACE("turned off by the setting");
        auto run = probe(capture, "XDG_CONFIG_HOME=" + (dir / "off").string());
        ASSERT_EQ(run.status, 0);
        const auto vision = run.events("vision");
        ASSERT_EQ(vision.size(), 1u);
        EXPECT_FALSE(vision[0]["capable"].get<bool>());
        EXPECT_EQ(vision[0]["reason"], "forced off by the forceCapableGPU setting");
        EXPECT_TRUE(vision[0]["msPerPicture"].is_null());
    }
    {
        SCOPED_TRACE("without the models");
        auto run = probe(capture + " --faces", "SORVEN_VISION_MODELS=" + (dir / "elsewhere").string());
        ASSERT_EQ(run.status, 0);
        const auto vision = run.events("vision");
        ASSERT_EQ(vision.size(), 1u);
        EXPECT_FALSE(vision[0]["capable"].get<bool>());
        EXPECT_NE(vision[0]["reason"].get<std::string>().find("models missing: " + (dir / "elsewhere").string()),
                  std::string::npos)
            << vision[0].dump();
        EXPECT_FALSE(run.events("picture").empty());
        EXPECT_TRUE(run.events("faces").empty());
    }
}

TEST(CaptureProbeTest, RefusesBadUsageAndUnknownSources) {
    EXPECT_EQ(probe("").status, 2);
    EXPECT_EQ(probe("--capture x").status, 2);
    EXPECT_EQ(probe("--list --capture x --seconds 1").status, 2);
    EXPECT_EQ(probe("--fake-camera : --list").status, 2);
    auto run = probe("--capture no-such-camera --seconds 1");
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.events("error").size(), 1u);
}

}  // namespace
}  // namespace sorven
