// The listener's reused frame bodies: byte for byte what the message codec
// writes, and never written over while a client's write still holds one.
#include <gtest/gtest.h>

#include "CameraSocketTestSupport.h"
#include "kit/link/camera/FrameBodyPool.h"

namespace sorven {
namespace {

using test::numberedFrame;

TEST(FrameBodyPoolTest, PacksExactlyWhatTheCodecWrites) {
    FrameBodyPool pool;
    // Empty, small, a picture, and small again into the picture's buffer.
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1920 * 1080 * 3 / 2}, std::size_t{17}}) {
        auto frame = numberedFrame(0x01020304u + static_cast<std::uint32_t>(size), size);
        auto expected = SorvenMessageCodec::encode(SorvenMessage(frame));
        ASSERT_TRUE(expected);
        EXPECT_EQ(pool.pack(frame), expected.value()) << size;
    }
}

TEST(FrameBodyPoolTest, ABodyStillHeldIsNeverPackedOverAndTheKeptBuffersAreBounded) {
    FrameBodyPool pool;
    constexpr std::size_t size = 100000;
    std::vector<std::pair<std::uint32_t, ByteBuffer>> held;
    for (std::uint32_t n = 0; n < 2 * FrameBodyPool::maximumBuffers; ++n)
        held.emplace_back(n, pool.pack(numberedFrame(n, size)));
    EXPECT_LE(pool.bufferCount(), FrameBodyPool::maximumBuffers);
    EXPECT_LE(pool.pooledBytes(), FrameBodyPool::maximumPooledBytes);

    // Half are let go; the frames packed now take only those.
    for (std::size_t i = 0; i < held.size(); i += 2) held[i].second = ByteBuffer();
    for (std::uint32_t n = 100; n < 100 + FrameBodyPool::maximumBuffers; ++n) pool.pack(numberedFrame(n, size));

    for (const auto& [number, body] : held) {
        if (body.empty()) continue;
        auto decoded = SorvenMessageCodec::decode(rawValue(SorvenMessageType::rawhevcData), body);
        ASSERT_TRUE(decoded && decoded.value());
        const auto& frame = std::get<RawHEVCData>(*decoded.value());
        EXPECT_EQ(frame.sequenceNumber, number);
        EXPECT_TRUE(test::isNumberedFrame(frame)) << number;
    }
}

TEST(FrameBodyPoolTest, AFreeBufferIsPackedAgainInsteadOfANewOne) {
    FrameBodyPool pool;
    const std::uint8_t* first = pool.pack(numberedFrame(1, 50000)).data();
    // A frame a little larger still fits the buffer the first one left.
    auto second = pool.pack(numberedFrame(2, 50100));
    EXPECT_EQ(second.data(), first);
    EXPECT_EQ(pool.bufferCount(), 1u);
    // While the second is held, the next frame needs another buffer.
    auto third = pool.pack(numberedFrame(3, 50000));
    EXPECT_NE(third.data(), second.data());
    EXPECT_EQ(pool.bufferCount(), 2u);
}

}  // namespace
}  // namespace sorven
