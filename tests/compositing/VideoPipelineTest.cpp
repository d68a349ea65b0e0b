/*
 * Exercises the behaviour of the video pipeline base: its sizes, its frame buffer and its limit on
 * frames in flight. The output size, multiplied by the screen's scale when that option is on,
 * gives the effective size, and a change of that size replaces the frame buffer texture at the
 * next update. Assigning an output size also clears the last rendered picture. Frame buffer
 * updates and frame admission run inside sync on the static pipeline queue, which the pipelines
 * share. The in-flight count decides whether a realtime pipeline takes another frame.
 */
#include "kit/compositing/VideoPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Log.h"

#include "CompositingTestSupport.h"

namespace sorven {
namespace {

// Replaces the real screen lookup with a fixed answer, so size results don't depend on the
// machine. An empty optional means that no scale is known.
class FixedScreens final : public BackingScaleSource {
public:
    explicit FixedScreens(std::optional<double> factor) : factor_(factor) {}
    std::optional<double> mainScreenBackingScaleFactor() const override { return factor_; }

private:
    std::optional<double> factor_;
};

TEST(VideoPipeline, StartsAtTheDefaults) {
    VideoPipeline pipeline("ServerVideoPipeline", std::make_shared<const BackingScaleSource>());
    EXPECT_EQ(pipeline.outputSize(), (Size<std::int64_t>{1920, 1080}));
    EXPECT_FALSE(pipeline.isOutputSizeScreenScaleDependant);
    EXPECT_TRUE(pipeline.isRealtime);
    EXPECT_EQ(pipeline.maxFramesInFlight, 2u);
    EXPECT_EQ(pipeline.numberOfFramesInFlight.value(), 0u);
    // No frame buffer exists after construction; updateFrameBufferTexture makes it.
    EXPECT_EQ(pipeline.frameBufferTexture(), nullptr);
    EXPECT_EQ(pipeline.captureScope().label(), "ServerVideoPipeline");
    EXPECT_EQ(VideoPipeline::queueLabel, "co.sorven.VideoPipeline");
}

TEST(VideoPipeline, EverySizeAssignmentClearsTheRenderedPicture) {
    test::configureConstantsForTests();
    VideoPipeline pipeline("ServerVideoPipeline", std::make_shared<const BackingScaleSource>());
    // Records just whether each published value held a picture. The check below looks at the last
    // entry and not at the number of entries, so an extra value sent on subscribing would do no
    // harm.
    std::vector<bool> published;
    auto watch = pipeline.renderedSampleBuffer.publisher().sink(
        [&](const std::optional<SampleBuffer>& value) { published.push_back(value.has_value()); });
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 16, 16);
    ASSERT_TRUE(picture);
    pipeline.renderedSampleBuffer = SampleBuffer::wrap(*picture, SampleTimingInfo{});
    ASSERT_TRUE(pipeline.renderedSampleBuffer.get().has_value());
    // The setter must not skip equal values: assigning the current size still has to drop the
    // picture.
    pipeline.setOutputSize(pipeline.outputSize());  // the same value
    EXPECT_FALSE(pipeline.renderedSampleBuffer.get().has_value());
    ASSERT_FALSE(published.empty());
    EXPECT_FALSE(published.back());
}

TEST(VideoPipeline, EffectiveSizeFollowsTheScreenScale) {
    struct Case {
        Size<std::int64_t> output;
        bool scaled;
        std::optional<double> factor;
        Size<std::int64_t> expected;
    };
    // An unknown scale leaves the size as it is, and so does a known scale while the option is
    // off. Fractions are cut off, not rounded: 961 × 1.5 = 1441.5 becomes 1441, and 541 × 1.5 =
    // 811.5 becomes 811.
    const std::vector<Case> cases{
        {{960, 540}, true, 2.0, {1920, 1080}},
        {{960, 540}, true, std::nullopt, {960, 540}},
        {{961, 541}, true, 1.5, {1441, 811}},
        {{960, 540}, false, 2.0, {960, 540}},
    };
    for (const auto& c : cases) {
        VideoPipeline pipeline("Skimming", std::make_shared<FixedScreens>(c.factor));
        pipeline.setOutputSize(c.output);
        pipeline.isOutputSizeScreenScaleDependant = c.scaled;
        EXPECT_EQ(pipeline.effectiveOutputSize(), c.expected);
    }
}

TEST(VideoPipeline, TheFrameBufferIsKeptUntilTheEffectiveSizeChanges) {
    SORVEN_REQUIRE_GPU();
    VideoPipeline pipeline("ServerVideoPipeline", std::make_shared<FixedScreens>(2.0));
    pipeline.setOutputSize({960, 540});
    auto& queue = VideoPipeline::pipelineQueue();
    // Scaling is off by default, so the first texture is 960 × 540 in spite of the factor 2. The
    // update and the read share one block, so no other work on the queue can come between them.
    const auto first = queue.sync([&] {
        pipeline.updateFrameBufferTexture();
        return pipeline.frameBufferTexture();
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), (Size<std::int64_t>{960, 540}));
    EXPECT_EQ(first->format(), gpu::TextureFormat::bgra8Unorm);
    const auto second = queue.sync([&] {
        pipeline.updateFrameBufferTexture();
        return pipeline.frameBufferTexture();
    });
    EXPECT_EQ(second, first);
    // Flipping the option does not itself touch the texture. The next update finds an effective
    // size of 1920 × 1080 and makes a new one.
    pipeline.isOutputSizeScreenScaleDependant = true;
    const auto third = queue.sync([&] {
        pipeline.updateFrameBufferTexture();
        return pipeline.frameBufferTexture();
    });
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_EQ(third->size(), (Size<std::int64_t>{1920, 1080}));
}

// A realtime pipeline refuses frames while every place is in flight; a slow
// machine's refusals are a line at the first and every 300th, not one a
// frame, however they alternate with frames taken.
TEST(VideoPipeline, RefusedFramesAreLoggedSparingly) {
    test::configureConstantsForTests();
    // The sink may be called from a thread other than the test's, so the lines are guarded both
    // where they are added and where they are compared.
    std::mutex mutex;
    std::vector<std::string> lines;
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.message.starts_with("Dropping frame")) lines.push_back(entry.message);
    });
    VideoPipeline pipeline("ClientVideoPipeline", std::make_shared<const BackingScaleSource>());
    // With the default limit of 2, calls 0 and 1 are taken and the next 599 refused. Giving one
    // place back lets call 601 in, call 602 is refusal number 600, and call 603 passes because the
    // pipeline is no longer realtime. One sync block keeps other queue work out of the sequence.
    const auto admitted = VideoPipeline::pipelineQueue().sync([&] {
        std::vector<bool> taken;
        for (int i = 0; i < 2; ++i) taken.push_back(pipeline.admitFrame("Phone"));
        for (int i = 0; i < 599; ++i) taken.push_back(pipeline.admitFrame("Phone"));
        pipeline.numberOfFramesInFlight -= 1;
        taken.push_back(pipeline.admitFrame("Phone"));
        taken.push_back(pipeline.admitFrame("Phone"));
        pipeline.isRealtime = false;
        taken.push_back(pipeline.admitFrame("Phone"));
        return taken;
    });
    ASSERT_EQ(admitted.size(), 604u);
    EXPECT_TRUE(admitted[0] && admitted[1]);
    EXPECT_EQ(std::count(admitted.begin() + 2, admitted.begin() + 601, true), 0);
    EXPECT_TRUE(admitted[601]) << "a place given back is taken again";
    EXPECT_FALSE(admitted[602]) << "the 600th refusal";
    EXPECT_TRUE(admitted[603]) << "a pipeline that is not realtime never refuses";
    // 2 taken, 1 given back, then 2 more taken: 3. A pipeline that is not realtime still counts
    // its frames and may go past the limit.
    EXPECT_EQ(pipeline.numberOfFramesInFlight.value(), 3u);
    std::lock_guard lock(mutex);
    // Refusals 1, 300 and 600 are logged, and the first carries no total. The frame taken between
    // refusals 599 and 600 does not restart the count.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Dropping frame from Phone", "Dropping frame from Phone (300 dropped so far)",
                                        "Dropping frame from Phone (600 dropped so far)"}));
}

}  // namespace
}  // namespace sorven
