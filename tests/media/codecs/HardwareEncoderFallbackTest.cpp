// The HEVC encoder's hardware attempt and its fallback to libx265: where no
// render node exists the software encoder runs; a hardware encoder that
// cannot open, or fails while it holds pictures, loses none of them: every
// picture handed in comes out once, in order, and decodes back to itself.
#include <deque>
#include <filesystem>
#include <numeric>

#include "CodecTestSupport.h"
#include "kit/media/codecs/FrameEncoder.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/platform/MainLoop.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr int fallbackWidth = 192, fallbackHeight = 128;

bool hasRenderNode() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ignored))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// Where a hardware encoder fails.
enum class FailureAt { send, receive, end };

// Stands in for a GPU encoder, which cannot run here: a real libx265 behind
// it does the encoding, pictures wait `latency` deep before they reach it (as
// in a hardware queue), and the encoder fails once it has taken `failAt`
// pictures, at the step asked for.
class FailingHardwareEncoder final : public FrameEncoder {
public:
    FailingHardwareEncoder(std::unique_ptr<FrameEncoder> inner, std::size_t latency, std::size_t failAt,
                           FailureAt where)
        : inner_(std::move(inner)), latency_(latency), failAt_(failAt), where_(where) {}

    std::string description() const override { return "test hardware"; }
    bool isHardware() const override { return true; }
    std::span<const std::uint8_t> parameterSets() const override { return inner_->parameterSets(); }

    CodecStatusCode send(const PixelBuffer& picture, std::int64_t number, bool keyFrame) override {
        if (failing(FailureAt::send)) return failure;
        ++taken_;
        held_.push_back({picture, number, keyFrame});
        while (held_.size() > latency_) {
            const Held& first = held_.front();
            if (const auto status = inner_->send(first.picture, first.number, first.keyFrame); status != noErr)
                return status;
            held_.pop_front();
        }
        return noErr;
    }
    CodecStatusCode sendEnd() override {
        if (failing(FailureAt::end)) return failure;
        for (const auto& held : held_)
            if (const auto status = inner_->send(held.picture, held.number, held.keyFrame); status != noErr)
                return status;
        held_.clear();
        return inner_->sendEnd();
    }
    Result<std::optional<EncodedPacket>> receive() override {
        if (failing(FailureAt::receive)) return makeCodecError(failure);
        return inner_->receive();
    }

    static constexpr CodecStatusCode failure = -5;

private:
    bool failing(FailureAt step) const { return where_ == step && taken_ >= failAt_; }

    std::unique_ptr<FrameEncoder> inner_;
    const std::size_t latency_;
    const std::size_t failAt_;
    const FailureAt where_;
    std::size_t taken_ = 0;
    struct Held {
        PixelBuffer picture;
        std::int64_t number;
        bool keyFrame;
    };
    std::deque<Held> held_;
};

class HardwareEncoderFallbackTest : public ::testing::Test {
protected:
    void SetUp() override { test::WrittenLog::shared(); }

    // Encodes `count` numbered pictures; returns the blocks once all came.
    static std::vector<ByteBuffer> encodeNumbered(HEVCEncoder& encoder, int count) {
        test::Recorder<ByteBuffer> blocks;
        auto subscription = encoder.elementaryStream().sink(blocks.adder());
        for (int i = 0; i < count; ++i) encoder.encode(test::numberedPicture(fallbackWidth, fallbackHeight, i));
        EXPECT_TRUE(blocks.waitFor(static_cast<std::size_t>(count), 60s));
        return blocks.values();
    }

    // The numbers the blocks decode to, in the decoder's order.
    static std::vector<int> decodeNumbers(const std::vector<ByteBuffer>& blocks) {
        HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
        test::Recorder<int> numbers;
        auto subscription = decoder.pixelBuffer().sink(
            [add = numbers.adder()](const PixelBuffer& picture) { add(test::pictureNumber(picture)); });
        for (const auto& block : blocks) decoder.decode(block);
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return numbers.size() >= blocks.size(); }, 60s));
        return numbers.values();
    }

    static std::vector<int> upTo(int count) {
        std::vector<int> expected(static_cast<std::size_t>(count));
        std::iota(expected.begin(), expected.end(), 0);
        return expected;
    }
};

TEST_F(HardwareEncoderFallbackTest, WithoutARenderNodeLibx265EncodesAndTheChoiceIsLoggedOnce) {
    if (hasRenderNode()) GTEST_SKIP() << "this machine has a render node; the hardware encoder may run";
    HEVCEncoder encoder({fallbackWidth, fallbackHeight}, 300'000, 5, 30);  // the default factory: VAAPI
    const auto blocks = encodeNumbered(encoder, 8);
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(decodeNumbers(blocks), upTo(8));
    // A second session (a new interval) chooses again, but says nothing more.
    encoder.setMaxKeyFrameInterval(4);
    EXPECT_EQ(encodeNumbered(encoder, 2).size(), 2u);
    EXPECT_EQ(test::WrittenLog::shared().count("Video encoder: no hardware encoder here; the software encoder runs"),
              1u);
}

TEST_F(HardwareEncoderFallbackTest, AHardwareEncoderThatCannotOpenLeavesTheWorkToLibx265) {
    // A real VAAPI attempt on a device that is not there: it fails opening,
    // which is not the same as finding no hardware.
    const auto factory = vaapiEncoderFactory("/nonexistent/renderD128");
    EncoderConfiguration configuration{
        fallbackWidth, fallbackHeight, VideoCodecType::hevc, true, false, 300'000, 5, 30};
    const auto attempt = factory(configuration);
    ASSERT_FALSE(attempt);
    const CodecStatusCode status = statusOf(attempt.error());
    EXPECT_NE(status, CodecStatus::codecNotFound);

    HEVCEncoder encoder({fallbackWidth, fallbackHeight}, 300'000, 5, 30, factory);
    const auto blocks = encodeNumbered(encoder, 6);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(decodeNumbers(blocks), upTo(6));
    EXPECT_EQ(test::WrittenLog::shared().count(withStatus(
                  "Video encoder: the hardware encoder could not open; the software encoder runs. Status: ", status)),
              1u);
}

TEST_F(HardwareEncoderFallbackTest, AHardwareEncoderFailingWithPicturesInsideLosesNone) {
    struct Case {
        const char* name;
        FailureAt where;
        std::size_t failAt;
    };
    const Case cases[] = {
        {"refuses the seventh picture", FailureAt::send, 6},
        {"fails to give out after the fifth", FailureAt::receive, 5},
        {"fails at the flush of a new interval", FailureAt::end, 0},
    };
    constexpr int count = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = std::make_shared<std::atomic<int>>(0);
        HardwareEncoderFactory factory =
            [asked, c](const EncoderConfiguration& configuration) -> Result<std::unique_ptr<FrameEncoder>> {
            ++*asked;
            auto inner = openSoftwareEncoder(configuration);
            if (!inner) return inner.error();
            return std::unique_ptr<FrameEncoder>(
                std::make_unique<FailingHardwareEncoder>(std::move(*inner), 2, c.failAt, c.where));
        };
        HEVCEncoder encoder({fallbackWidth, fallbackHeight}, 300'000, 5, 30, factory);
        test::Recorder<ByteBuffer> blocks;
        auto subscription = encoder.elementaryStream().sink(blocks.adder());
        for (int i = 0; i < count / 2; ++i) encoder.encode(test::numberedPicture(fallbackWidth, fallbackHeight, i));
        // Replacing the session flushes the encoder: the third case fails there.
        if (c.where == FailureAt::end) encoder.setMaxKeyFrameInterval(5);
        for (int i = count / 2; i < count; ++i) encoder.encode(test::numberedPicture(fallbackWidth, fallbackHeight, i));
        encoder.invalidate();
        ASSERT_TRUE(blocks.waitFor(count, 60s));
        const auto values = blocks.values();
        EXPECT_EQ(values.size(), static_cast<std::size_t>(count)) << "each picture once";
        EXPECT_EQ(decodeNumbers(values), upTo(count));
        EXPECT_EQ(test::WrittenLog::shared().count(
                      "Video encoder: test hardware failed; the software encoder takes over its pictures. Status: -5"),
                  1u);
        // A session whose hardware failed stays on software; a new session asks again.
        EXPECT_EQ(asked->load(), c.where == FailureAt::end ? 2 : 1);
    }
}

}  // namespace
}  // namespace sorven
