// The paced picture stream on a virtual clock: a burst leaves three
// pictures one frame apart, a steady 30 per second passes whole, one frame late.
#include "CodecTestSupport.h"
#include "kit/media/codecs/DecoderProtocol.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// A decoder whose pictures the test sends by hand.
class HandFedDecoder final : public DecoderProtocol {
public:
    void decode(const ByteBuffer&) override {}
    AnyPublisher<PixelBuffer> pixelBuffer() const override { return subject.eraseToAnyPublisher(); }
    PassthroughSubject<PixelBuffer> subject;
};

// The expected times below are multiples of this one converted value, frame * 3 and not a fresh
// conversion of 3/30 s. The equality checks therefore hold only while the pacing steps by the same
// rounded length.
const Duration frame = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 30));

struct Delivery {
    int number;
    Instant at;
};

class PacedPixelBufferTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    HandFedDecoder decoder;
    VirtualExecutor main;
    std::vector<Delivery> deliveries;
    // Declared last because it uses the three members above: it is set up after them and destroyed
    // before them, so no picture can reach a vector that is already gone. As a member it also
    // subscribes before SetUp runs.
    Cancellable subscription = decoder.pacedPixelBuffer(main).sink([this](const PixelBuffer& picture) {
        deliveries.push_back({test::pictureNumber(picture), main.clock().now()});
    });
};

TEST_F(PacedPixelBufferTest, TenPicturesAtOnceGiveTheFirstAndTheLastTwoOneFrameApart) {
    const Instant start = main.clock().now();
    for (int i = 0; i < 10; ++i) decoder.subject.send(test::numberedPicture(64, 16, i));
    // The virtual clock stands still during the loop, so all ten pictures arrive at the same
    // instant. One second is about 30 frames, far more than the three deliveries at 1, 2 and 3
    // frames need.
    main.advance(1s);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].number, 0);
    EXPECT_EQ(deliveries[1].number, 8);
    EXPECT_EQ(deliveries[2].number, 9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deliveries[i].at - start, frame * (i + 1));
}

TEST_F(PacedPixelBufferTest, ASteadyThirtyPerSecondPassesEveryPictureOneFrameLate) {
    std::vector<Instant> sent;
    for (int i = 0; i < 30; ++i) {
        sent.push_back(main.clock().now());
        decoder.subject.send(test::numberedPicture(64, 16, i));
        main.advance(frame);
    }
    // Picture 29 is due within the loop's last advance. The extra second would bring out a late or
    // repeated picture, which the count of 30 would then catch.
    main.advance(1s);
    ASSERT_EQ(deliveries.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(deliveries[i].number, i);
        EXPECT_EQ(deliveries[i].at - sent[i], frame);
    }
}

}  // namespace
}  // namespace sorven
