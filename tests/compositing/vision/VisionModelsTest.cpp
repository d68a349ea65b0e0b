// The learned models run by OpenCV on real pictures: the face photo opencv-doc
// ships gives one face box over the face and a person mask that is high on
// the player and low in the corners; an empty picture gives no face. The
// converted segmentation model computes what the original TFLite graph
// computes (an independent numpy evaluation of its own NHWC weights).
#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/compositing/vision/BlazeFaceDetector.h"
#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"
#include "kit/compositing/vision/VisionModels.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/gpu/DepthValue.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

const char* facePhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

bool modelsPresent() {
    const auto dir = vision::modelsDirectory();
    return std::filesystem::exists(dir / vision::faceModelFile) &&
           std::filesystem::exists(dir / vision::personSegmentationModelFile);
}

// A picture as a camera would deliver it: '420f'.
std::optional<PixelBuffer> cameraPicture(const cv::Mat& bgr) {
    if (bgr.empty()) return std::nullopt;
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, rgba.cols, rgba.rows);
    if (!picture) return std::nullopt;
    PackedRGB source{rgba.data, rgba.step[0], rgba.cols, rgba.rows, 0, 1, 2};
    if (!convertToNV12FullRange(source, *picture)) return std::nullopt;
    return picture;
}

std::optional<PixelBuffer> photoPicture() { return cameraPicture(cv::imread(facePhoto, cv::IMREAD_COLOR)); }

// A mask's values as floats.
cv::Mat maskValues(const PixelBuffer& mask) {
    const auto lock = mask.lock(true);
    cv::Mat values;
    cv::Mat(mask.height(), mask.width(), CV_16FC1, const_cast<std::uint8_t*>(mask.baseAddress(0)), mask.bytesPerRow(0))
        .convertTo(values, CV_32F);
    return values;
}

// The head in a mask: how wide the person is on the face's row around the
// face's column, and how far above the face the person begins.
struct Head {
    int width = 0;
    int above = 0;
};
Head headAt(const cv::Mat& mask, int faceX, int faceY) {
    Head head;
    auto on = [&](int x, int y) { return mask.at<float>(y, x) > 0.5f; };
    int left = faceX, right = faceX;
    while (left > 0 && on(left - 1, faceY)) --left;
    while (right < mask.cols - 1 && on(right + 1, faceY)) ++right;
    head.width = on(faceX, faceY) ? right - left + 1 : 0;
    int top = faceY;
    while (top > 0 && on(faceX, top - 1)) --top;
    head.above = faceY - top;
    return head;
}

float maskAt(const PixelBuffer& mask, double x, double yFromTop) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(
        mask.baseAddress(0) + static_cast<std::size_t>(yFromTop * (mask.height() - 1)) * mask.bytesPerRow(0));
    return gpu::halfToFloat(row[static_cast<int>(x * (mask.width() - 1))]);
}

class VisionModelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::configureConstantsForTests(); }
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(modelsPresent(), "vision models (scripts/fetch-models)");
        SORVEN_REQUIRE_SERVICE(std::filesystem::exists(facePhoto), "opencv-doc's face photo");
    }
};

TEST_F(VisionModelsTest, ThePhotoHasOneFaceAndAPersonMaskOverThePlayer) {
    auto picture = photoPicture();
    ASSERT_TRUE(picture);
    OpenCvVisionAnalyzer analyzer;
    ASSERT_TRUE(analyzer.hasFaceRequest());
    auto faces = analyzer.detectFaces(*picture);
    ASSERT_FALSE(faces.error) << *faces.error;
    ASSERT_TRUE(faces.results);
    ASSERT_EQ(faces.results->size(), 1u);
    // The player's face is around pixel (238, 112) of 548x342, about 36
    // pixels wide; boxes are normalized with the origin at the lower left.
    const auto& box = faces.results->front().boundingBox;
    const double faceX = 238.0 / 548, faceY = 1.0 - 112.0 / 342;
    EXPECT_LT(box.minX(), faceX);
    EXPECT_GT(box.maxX(), faceX);
    EXPECT_LT(box.minY(), faceY);
    EXPECT_GT(box.maxY(), faceY);
    EXPECT_GT(box.width(), 0.04);
    EXPECT_LT(box.width(), 0.12);
    EXPECT_GT(faces.results->front().confidence, 0.5f);

    ASSERT_TRUE(analyzer.hasPersonSegmentationRequest());
    auto mask = analyzer.segmentPerson(*picture);
    ASSERT_FALSE(mask.error) << *mask.error;
    ASSERT_TRUE(mask.results);
    EXPECT_EQ(mask.results->pixelFormat(), PixelFormat::oneComponent16Half);
    EXPECT_EQ(mask.results->size(), picture->size());
    const auto lock = mask.results->lock(true);
    EXPECT_GT(maskAt(*mask.results, 238.0 / 548, 112.0 / 342), 0.5f);  // the face
    EXPECT_GT(maskAt(*mask.results, 245.0 / 548, 175.0 / 342), 0.5f);  // the shirt
    for (auto [x, y] : {std::pair{0.02, 0.02}, {0.98, 0.02}, {0.02, 0.98}, {0.98, 0.98}})
        EXPECT_LT(maskAt(*mask.results, x, y), 0.1f) << x << "," << y;
}

// A 4:3, a square and an upright picture of the player, each masked as it
// is and pillarboxed by hand into 16:9 (which the model takes without any
// scaling of its own): the masks agree over the picture, so the head keeps
// its width and height whatever the camera's aspect ratio.
TEST_F(VisionModelsTest, TheMaskKeepsThePicturesProportions) {
    const cv::Mat photo = cv::imread(facePhoto, cv::IMREAD_COLOR);  // 548x342, the face at (238, 112)
    ASSERT_FALSE(photo.empty());
    const int height = photo.rows, faceX = 238, faceY = 112;
    // 16:9 at the photo's height. The widths scale to whole pixels of the
    // model's input (8/19), so both ways of boxing give the same input.
    const int wideWidth = 608;
    OpenCvVisionAnalyzer analyzer;
    for (const auto& [name, width] : {std::pair{"4:3", 456}, {"square", 342}, {"upright 9:16", 190}}) {
        SCOPED_TRACE(name);
        const int left = std::clamp(faceX - width / 2, 0, photo.cols - width);
        const cv::Mat narrow = photo(cv::Rect(left, 0, width, height)).clone();
        cv::Mat wide(height, wideWidth, CV_8UC3, cv::Scalar(0, 0, 0));
        const int inset = (wideWidth - width) / 2;
        narrow.copyTo(wide(cv::Rect(inset, 0, width, height)));

        auto narrowMask = analyzer.segmentPerson(*cameraPicture(narrow));
        auto wideMask = analyzer.segmentPerson(*cameraPicture(wide));
        ASSERT_TRUE(narrowMask.results && wideMask.results);
        ASSERT_EQ(narrowMask.results->size(), (Size<std::int64_t>{width, height}));
        const cv::Mat own = maskValues(*narrowMask.results);
        const cv::Mat boxed = maskValues(*wideMask.results)(cv::Rect(inset, 0, width, height));

        const Head ownHead = headAt(own, faceX - left, faceY), boxedHead = headAt(boxed, faceX - left, faceY);
        // Squashed into the model's 16:9 input, the 4:3 picture's mask is
        // off by about 0.015 on average, the upright one's by 0.08.
        EXPECT_LT(cv::mean(cv::abs(own - boxed))[0], 0.005);
        ASSERT_GT(boxedHead.width, 30);
        ASSERT_GT(boxedHead.above, 20);
        EXPECT_NEAR(ownHead.width, boxedHead.width, 0.05 * boxedHead.width);
        EXPECT_NEAR(ownHead.above, boxedHead.above, 2);
    }
}

TEST_F(VisionModelsTest, AnEmptyPictureHasNoFace) {
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 640, 360);
    ASSERT_TRUE(picture);
    {
        const auto lock = picture->lock(false);
        std::memset(picture->mutableBaseAddress(0), 40, picture->bytesPerRow(0) * 360);
        std::memset(picture->mutableBaseAddress(1), 128, picture->bytesPerRow(1) * 180);
    }
    OpenCvVisionAnalyzer analyzer;
    auto faces = analyzer.detectFaces(*picture);
    ASSERT_TRUE(faces.results);
    EXPECT_TRUE(faces.results->empty());
}

TEST_F(VisionModelsTest, MissingModelsLeaveTheRequestsMissing) {
    test::TempDir empty;
    OpenCvVisionAnalyzer analyzer(empty.path());
    EXPECT_FALSE(analyzer.hasFaceRequest());
    EXPECT_FALSE(analyzer.hasPersonSegmentationRequest());
}

TEST_F(VisionModelsTest, TheConvertedMaskModelComputesWhatTheOriginalDoes) {
    const auto tflite = vision::modelsDirectory() / "selfie_segmentation_landscape.tflite";
    SORVEN_REQUIRE_SERVICE(std::filesystem::exists(tflite), "the original segmentation model");
    test::TempDir dir;
    // A real picture as input, so every layer sees realistic values.
    cv::Mat bgr = cv::imread(facePhoto, cv::IMREAD_COLOR), rgb, small, input;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, small, {256, 144}, 0, 0, cv::INTER_AREA);
    small.convertTo(input, CV_32FC3, 1.0 / 255);
    {
        std::ofstream out(dir / "input.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data), static_cast<std::streamsize>(input.total() * 12));
    }
    const std::string command = "/usr/bin/python3 " + std::string(SORVEN_VISION_TEST_DIR) + "/evaluate_tflite.py " +
                                tflite.string() + " " + (dir / "input.f32").string() + " " + dir.path().string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    nlohmann::json tensors;
    std::ifstream(dir / "tensors.json") >> tensors;

    auto net = vision::readOnnxModel(vision::modelsDirectory() / vision::personSegmentationModelFile);
    ASSERT_TRUE(net);
    net->enableFusion(false);  // so inner layers keep their own outputs
    net->setInput(cv::dnn::blobFromImage(input), "input");
    const auto output = tensors["output"].get<int>();
    // The first convolution (stride 2, "SAME" padding, half floats folded)
    // with hard-swish, a depthwise convolution, a squeeze-and-excite
    // product, the first bilinear upsampling and the final mask.
    for (int index : {4, 11, 23, 176, output}) {
        SCOPED_TRACE(index);
        const auto& info = tensors["tensors"][std::to_string(index)];
        const auto shape = info["shape"].get<std::vector<int>>();  // NHWC
        std::vector<float> expected(static_cast<std::size_t>(shape[1]) * shape[2] * shape[3]);
        std::ifstream(dir / (std::to_string(index) + ".f32"), std::ios::binary)
            .read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 4));
        // OpenCV names the layer of an ONNX node "onnx_node!" + the node name.
        cv::Mat actual = net->forward(index == output ? "mask" : "onnx_node!" + info["name"].get<std::string>());
        ASSERT_EQ(actual.total(), expected.size());
        float worst = 0, scale = 0;
        const int h = shape[1], w = shape[2], c = shape[3];
        for (int ch = 0; ch < c; ++ch)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float want = expected[(static_cast<std::size_t>(y) * w + x) * c + ch];
                    const float got = actual.ptr<float>()[(static_cast<std::size_t>(ch) * h + y) * w + x];
                    worst = std::max(worst, std::abs(want - got));
                    scale = std::max(scale, std::abs(want));
                }
        EXPECT_LT(worst, 1e-3f * std::max(1.0f, scale)) << info["name"];
    }
}

TEST(BlazeFaceDecodingTest, ScoresAreSigmoidsAndBoxesSitOnTheirAnchors) {
    std::vector<float> scores16(512, -10.0f), boxes16(512 * 16, 0.0f), scores8(384, -10.0f), boxes8(384 * 16, 0.0f);
    // Anchor 2 * (3 * 16 + 5): cell (5, 3) of the 16x16 grid, centre (5.5/16, 3.5/16).
    const int a = 2 * (3 * 16 + 5);
    scores16[a] = 2.0f;
    boxes16[a * 16 + 0] = 8.0f;  // 8 input pixels to the right
    boxes16[a * 16 + 2] = 32.0f;
    boxes16[a * 16 + 3] = 64.0f;
    // Anchor 6 * (7 * 8 + 7) + 5: the last cell of the 8x8 grid; just below the threshold.
    scores8[6 * 63 + 5] = -0.01f;
    boxes8[(6 * 63 + 5) * 16 + 2] = boxes8[(6 * 63 + 5) * 16 + 3] = 40.0f;
    auto found = BlazeFaceDetector::decode(scores16.data(), boxes16.data(), scores8.data(), boxes8.data());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].score, 1 / (1 + std::exp(-2.0f)), 1e-6);
    EXPECT_NEAR(found[0].box.x + found[0].box.width / 2, 5.5f / 16 + 8.0f / 256, 1e-6);
    EXPECT_NEAR(found[0].box.y + found[0].box.height / 2, 3.5f / 16, 1e-6);
    EXPECT_NEAR(found[0].box.width, 0.125f, 1e-6);
    EXPECT_NEAR(found[0].box.height, 0.25f, 1e-6);
}

TEST(BlazeFaceDecodingTest, OverlappingBoxesKeepTheMostConfident) {
    using C = BlazeFaceDetector::Candidate;
    auto kept = BlazeFaceDetector::suppress({C{0.6f, {0.10f, 0.10f, 0.2f, 0.2f}}, C{0.9f, {0.12f, 0.11f, 0.2f, 0.2f}},
                                             C{0.7f, {0.60f, 0.60f, 0.2f, 0.2f}}, C{0.8f, {0.25f, 0.10f, 0.2f, 0.2f}}},
                                            0.3f);
    // 0.8 overlaps 0.9 by about a fifth: kept; 0.6 lies under 0.9: dropped.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FLOAT_EQ(kept[0].score, 0.9f);
    EXPECT_FLOAT_EQ(kept[1].score, 0.8f);
    EXPECT_FLOAT_EQ(kept[2].score, 0.7f);
}

}  // namespace
}  // namespace sorven
