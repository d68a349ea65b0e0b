// Which pictures the clip exporter hands to the encoder without composing
// them, checked against the real compositor (GL on llvmpipe in CI): for a
// scene that draws its base layer alone, a picture it keeps comes back from
// the compositor in the same format and colour range, within the GPU round
// trip's tolerance (2 levels per sample) where its colours are RGB colours
// and as shown elsewhere; any other scene or picture is composed.
#include "kit/timeline/export/IdentityComposition.h"

#include <gtest/gtest.h>

#include <future>

#include "ExportTestSupport.h"
#include "kit/compositing/ThemeFilters.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {
namespace {

constexpr int identityWidth = 1920;
constexpr int identityHeight = 1080;

// Eight vertical bars of 240 columns: every 2 x 2 chroma block lies in one
// bar, so a faithful round trip gives every sample back.
std::optional<PixelBuffer> identityColourBars(int width = identityWidth, int height = identityHeight) {
    static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    auto bgra = PixelBuffer::create(PixelFormat::bgra, width, height, 64);
    if (!bgra) return std::nullopt;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* p = bgra->mutableBaseAddress(0) + static_cast<std::size_t>(row) * bgra->bytesPerRow(0);
        for (int column = 0; column < width; ++column, p += 4) {
            const auto& c = bars[column * 8 / width];
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    }
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height, PixelBufferAttributes{true, 64});
    if (!picture ||
        !convertToNV12FullRange({bgra->baseAddress(0), bgra->bytesPerRow(0), width, height, 2, 1, 0}, *picture))
        return std::nullopt;
    return picture;
}

struct PlaneDifference {
    int worst = 0;
    double mean = 0;
    // The share of samples more than 2 levels apart.
    double beyondTwo = 0;
};

PlaneDifference identityDifference(const PixelBuffer& a, const PixelBuffer& b, std::size_t plane) {
    PlaneDifference difference;
    const auto lockA = a.lock(true);
    const auto lockB = b.lock(true);
    const int samples = a.planeWidth(plane) * (plane == 0 ? 1 : 2);
    double total = 0;
    for (int row = 0; row < a.planeHeight(plane); ++row) {
        const std::uint8_t* x = a.baseAddress(plane) + static_cast<std::size_t>(row) * a.bytesPerRow(plane);
        const std::uint8_t* y = b.baseAddress(plane) + static_cast<std::size_t>(row) * b.bytesPerRow(plane);
        for (int i = 0; i < samples; ++i) {
            const int d = std::abs(x[i] - y[i]);
            difference.worst = std::max(difference.worst, d);
            total += d;
        }
    }
    difference.mean = total / (static_cast<double>(samples) * a.planeHeight(plane));
    return difference;
}

// How far two YCbCr pictures lie apart as shown: both converted to RGB, as
// a player does (and as the compositor draws them), channel by channel.
PlaneDifference identityShownDifference(const PixelBuffer& a, const PixelBuffer& b) {
    PlaneDifference difference;
    const std::size_t row = static_cast<std::size_t>(a.width()) * 4;
    std::vector<std::uint8_t> x(row * a.height()), y(row * b.height());
    if (!convertYCbCrToRGBA(a, x.data(), row) || !convertYCbCrToRGBA(b, y.data(), row)) return {255, 255};
    double total = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 4 == 3) continue;
        const int d = std::abs(x[i] - y[i]);
        difference.worst = std::max(difference.worst, d);
        total += d;
        if (d > 2) difference.beyondTwo += 1;
    }
    difference.mean = total / (static_cast<double>(x.size()) * 3 / 4);
    difference.beyondTwo /= static_cast<double>(x.size()) * 3 / 4;
    return difference;
}

class IdentityCompositionTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_EXPORT_GPU();
        test::configureConstantsForTests();
    }

    // A compositor as the clip exporter makes one, with `scene` applied.
    std::shared_ptr<ServerVideoPipeline> compositor(const std::shared_ptr<Scene>& scene, bool watermark = false) {
        auto environment = test::exportEnvironment().pipeline;
        if (watermark) {
            environment.watermarkOn = [] { return true; };
            environment.watermarkFile = [this] { return std::optional(watermarkFile()); };
        }
        auto pipeline =
            ServerVideoPipeline::make(false, MainLoop::shared(), CompositorServices::standard(), environment);
        pipeline->updateWithScene(scene);
        return pipeline;
    }

    std::filesystem::path watermarkFile() {
        const auto file = dir.path() / "mark.png";
        if (!std::filesystem::exists(file)) {
            EXPECT_TRUE(test::copySharedClip("-f lavfi -i color=c=red:s=16x9 -frames:v 1", file));
        }
        return file;
    }

    static std::optional<SampleBuffer> compose(ServerVideoPipeline& pipeline, const PixelBuffer& picture) {
        auto input = SampleBuffer::make(
            picture, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::zero(), MediaTime::invalidTime()});
        if (!input) return std::nullopt;
        std::promise<std::optional<SampleBuffer>> done;
        pipeline.render(std::move(*input),
                        [&done](std::optional<SampleBuffer> out) { done.set_value(std::move(out)); });
        return done.get_future().get();
    }

    // Composes `picture` and expects it back: in the same format and
    // colour range; as shown, with every channel within 2 levels but for a
    // share `shownBeyondTwo` of them; with every sample within 2 levels
    // when `exact`.
    static void expectComposedAsItIs(ServerVideoPipeline& pipeline, const PixelBuffer& picture, bool exact,
                                     double shownBeyondTwo) {
        const auto composed = compose(pipeline, picture);
        ASSERT_TRUE(composed && composed->imageBuffer());
        const auto& out = *composed->imageBuffer();
        EXPECT_EQ(out.pixelFormat(), picture.pixelFormat());
        EXPECT_EQ(out.size(), picture.size());
        EXPECT_EQ(out.colorDescription(), picture.colorDescription());
        const auto shown = identityShownDifference(picture, out);
        EXPECT_LT(shown.mean, 0.5);
        EXPECT_LE(shown.beyondTwo, shownBeyondTwo);
        if (!exact) return;
        for (std::size_t plane = 0; plane < 2; ++plane) {
            SCOPED_TRACE(plane);
            EXPECT_LE(identityDifference(picture, out, plane).worst, 2);
        }
    }

    test::TempDir dir;
};

TEST_F(IdentityCompositionTest, KeptPicturesComeBackFromTheCompositorUnchanged) {
    // The recorders' pictures as the exporter reads them, and bars that
    // make every chroma sample count.
    const auto recording = dir.path() / "full.mp4";
    test::makeRecording(recording, 0.5, false, "1920x1080");
    auto reader = AssetReader::make(recording, pixelFormatCode(PixelFormat::nv12FullRange), MediaTime::zero(),
                                    MediaTime::positiveInfinityTime(), true, false);
    ASSERT_TRUE(reader);
    auto decoded = (*reader)->copyNextVideoSampleBuffer();
    ASSERT_TRUE(decoded && decoded->imageBuffer());
    const auto bars = identityColourBars();
    ASSERT_TRUE(bars);

    for (const auto& scene :
         {test::cameraScene(Camera::noCamera()), test::screenScene(ScreenCaptureSessionInputType::display(1))}) {
        SCOPED_TRACE(scene->title());
        auto pipeline = compositor(scene);
        const auto identity = IdentityComposition::of(*pipeline, false);
        EXPECT_TRUE(identity.drawsInputAlone());
        ASSERT_TRUE(identity.keeps(*bars));
        expectComposedAsItIs(*pipeline, *bars, true, 0);
        // Along sharp colour edges a decoded picture carries Y'CbCr values
        // no RGB colour has. The compositor draws them clamped, as a player
        // shows them, and averages the clamped colours back into chroma, so
        // those samples differ (the picture handed over keeps the
        // recording's own); as shown, all but a few agree.
        ASSERT_TRUE(identity.keeps(*decoded->imageBuffer()));
        expectComposedAsItIs(*pipeline, *decoded->imageBuffer(), false, 0.01);
    }
}

TEST_F(IdentityCompositionTest, EverythingElseIsComposed) {
    const auto bars = identityColourBars();
    ASSERT_TRUE(bars);
    Theme filtered = Theme::neutral;
    for (auto value : {Theme::lisboa, Theme::berlin, Theme::tokyo, Theme::party})
        if (!filters(value).empty()) filtered = value;
    ASSERT_NE(filtered, Theme::neutral) << "no theme with filters";

    struct SceneCase {
        const char* name;
        std::function<void(Scene&)> change;
        bool watermark;
        bool analysed;
    };
    const std::vector<SceneCase> scenes = {
        {"text overlay", [](Scene& s) { s.setOverlays({std::make_shared<OverlayText>()}); }, false, false},
        {"theme filters", [filtered](Scene& s) { s.setTheme(filtered); }, false, false},
        {"automatic framing", [](Scene& s) { s.setAutoFraming(true); }, false, false},
        {"watermark", [](Scene&) {}, true, false},
        {"analysed pictures", [](Scene&) {}, false, true},
    };
    for (const auto& c : scenes) {
        SCOPED_TRACE(c.name);
        auto scene = test::cameraScene(Camera::noCamera());
        c.change(*scene);
        auto pipeline = compositor(scene, c.watermark);
        const auto identity = IdentityComposition::of(*pipeline, c.analysed);
        EXPECT_FALSE(identity.drawsInputAlone());
        EXPECT_FALSE(identity.keeps(*bars));
    }

    // Pictures the compositor would scale or convert, in a scene it would
    // otherwise draw as they are.
    auto pipeline = compositor(test::cameraScene(Camera::noCamera()));
    const auto identity = IdentityComposition::of(*pipeline, false);
    ASSERT_TRUE(identity.drawsInputAlone());
    const auto smaller = identityColourBars(1280, 720);
    ASSERT_TRUE(smaller);
    auto videoRange = PixelBuffer::create(PixelFormat::nv12VideoRange, identityWidth, identityHeight);
    ASSERT_TRUE(videoRange);
    const auto sd = identityColourBars();
    ASSERT_TRUE(sd);
    sd->setColorDescription({ColorRange::full, ColorMatrix::bt601});
    for (const auto& [name, picture] : std::vector<std::pair<const char*, const PixelBuffer*>>{
             {"smaller", &*smaller}, {"video range", &*videoRange}, {"BT.601", &*sd}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(identity.keeps(*picture));
    }
}

}  // namespace
}  // namespace sorven
