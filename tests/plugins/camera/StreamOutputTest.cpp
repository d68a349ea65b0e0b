// The stream's working half in process, on its own main queue: decoded
// pictures go to the client's queue as they come, and the placeholder takes
// over once none came for more than a second.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kit/core/Constants.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/media/PlaceholderPicture.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/platform/ThreadQueue.h"
#include "plugins/camera/CameraValues.h"
#include "plugins/camera/Stream.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"

namespace sorven::camera {
namespace {

// The access units of a clip of one colour (parameter sets with the first).
std::vector<ByteBuffer> colourClip(const std::string& colour = "green", const std::string& size = "1920x1080") {
    const auto clip =
        sorven::test::sharedClip("-f lavfi -i color=c=" + colour + ":size=" + size +
                                     ":rate=30 -frames:v 10 -pix_fmt yuv420p -c:v libx265 -preset "
                                     "ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
                                 "hevc");
    EXPECT_FALSE(clip.empty());
    std::ifstream in(clip, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ByteBuffer> units;
    std::vector<std::uint8_t> current;
    for (auto unit : annexBNalUnits(bytes)) {
        appendAnnexB(current, unit);
        const int type = (unit[0] >> 1) & 0x3F;
        if (type <= 31) units.emplace_back(std::exchange(current, {}));
    }
    return units;
}

// A stream on `mainQueue` with no application at its socket and the black placeholder.
StreamEnvironment testEnvironment(ThreadQueue& mainQueue, const std::filesystem::path& dir,
                                  UnfinishedBodyBudget& budget) {
    StreamEnvironment environment{.bodyBudget = budget};
    environment.mainQueue = &mainQueue;
    environment.socketPath = (dir / "no-application.socket").string();
    environment.makePlaceholder = [] { return makePlaceholderPicture(std::nullopt); };
    return environment;
}

// Takes what the queue holds into `got` until it has `count` buffers.
bool dequeueAtLeast(SorvenCameraBufferQueue& queue, std::size_t count, std::vector<SorvenCameraSampleBuffer*>& got) {
    return sorven::test::eventually(
        [&] {
            while (auto* b = queue.Dequeue(&queue)) got.push_back(b);
            return got.size() >= count;
        },
        std::chrono::seconds(20));
}

TEST(StreamOutput, DecodedPicturesGoToTheQueueAndThePlaceholderReturnsAfterASecond) {
    sorven::test::configureConstantsForTests();
    sorven::test::TempDir dir;
    UnfinishedBodyBudget budget{UnfinishedBodyBudget::defaultLimit};
    ThreadQueue mainQueue("co.sorven.test.dal.main");
    auto environment = testEnvironment(mainQueue, dir.path(), budget);
    environment.processName = [] { return std::string("test-client"); };
    auto stream = std::make_unique<Stream>(environment);
    SorvenCameraBufferQueue* queue = nullptr;
    ASSERT_EQ(stream->copyBufferQueue(nullptr, nullptr, &queue), 0);

    for (const auto& unit : colourClip()) stream->videoReceived(unit);
    // Decoded pictures are forced in without a running stream's timer.
    std::vector<SorvenCameraSampleBuffer*> got;
    ASSERT_TRUE(dequeueAtLeast(*queue, 10, got)) << got.size();
    for (std::size_t n = 0; n < got.size(); ++n) {
        EXPECT_EQ(got[n]->sequenceNumber, n);
        ASSERT_EQ(got[n]->planeCount, 2u);
        // Green in full-range BT.709: chroma well below the middle.
        const auto* chroma = got[n]->planes[1].baseAddress;
        EXPECT_LT(chroma[0], 100);
        EXPECT_LT(chroma[1], 100);
        SorvenRelease(&got[n]->base);
    }
    got.clear();

    // Running, with no more pictures: the placeholder (black here) once the
    // last picture is more than a second old.
    stream->start();
    ASSERT_TRUE(sorven::test::eventually(
        [&] {
            while (auto* b = queue->Dequeue(queue)) got.push_back(b);
            return !got.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(got.front()->planes[1].baseAddress[0], 128);
    for (auto* b : got) SorvenRelease(&b->base);
    stream->stop();
    stream.reset();
    SorvenRelease(&queue->base);
}

// The luma and the two chroma bytes of a picture at (x, y).
std::array<int, 3> pixelAt(const SorvenCameraSampleBuffer& buffer, int x, int y) {
    const auto& luma = buffer.planes[0];
    const auto& chroma = buffer.planes[1];
    const auto* pair = chroma.baseAddress + static_cast<std::size_t>(y / 2) * chroma.bytesPerRow + (x & ~1);
    return {luma.baseAddress[static_cast<std::size_t>(y) * luma.bytesPerRow + x], pair[0], pair[1]};
}

// A phone may send a smaller picture than the stream's: the client still
// gets the stream's 1920x1080 with the phone's picture in it (its aspect
// kept, black bars beside a 4:3 one), never garbage or black.
TEST(StreamOutput, PicturesOfAnotherSizeAreScaledToTheStreamsFormat) {
    sorven::test::configureConstantsForTests();
    sorven::test::TempDir dir;
    UnfinishedBodyBudget budget{UnfinishedBodyBudget::defaultLimit};
    ThreadQueue mainQueue("co.sorven.test.dal.scaled");
    const auto environment = testEnvironment(mainQueue, dir.path(), budget);

    struct Case {
        std::string size;
        int left;  // where the picture begins, after a black bar
    };
    for (const Case& c : {Case{"1280x720", 0}, Case{"640x480", 240}}) {
        SCOPED_TRACE(c.size);
        auto stream = std::make_unique<Stream>(environment);
        SorvenCameraBufferQueue* queue = nullptr;
        ASSERT_EQ(stream->copyBufferQueue(nullptr, nullptr, &queue), 0);
        for (const auto& unit : colourClip("red", c.size)) stream->videoReceived(unit);
        std::vector<SorvenCameraSampleBuffer*> got;
        ASSERT_TRUE(dequeueAtLeast(*queue, 10, got)) << got.size();
        for (auto* buffer : got) {
            EXPECT_EQ(buffer->formatDescription->width, 1920);
            EXPECT_EQ(buffer->formatDescription->height, 1080);
            ASSERT_EQ(buffer->planeCount, 2u);
            ASSERT_EQ(buffer->planes[0].width, 1920);
            ASSERT_EQ(buffer->planes[0].height, 1080);
            // Red all over the picture: chroma red far above the middle, blue below it.
            for (const auto& [x, y] : {std::pair{c.left + 4, 4}, std::pair{960, 540}, std::pair{1915 - c.left, 1075}}) {
                const auto pixel = pixelAt(*buffer, x, y);
                EXPECT_GT(pixel[2], 180) << x << "," << y;
                EXPECT_LT(pixel[1], 128) << x << "," << y;
            }
            if (c.left > 0) {
                const auto bar = pixelAt(*buffer, c.left / 2, 540);
                EXPECT_EQ(bar, (std::array<int, 3>{0, 128, 128}));
            }
            SorvenRelease(&buffer->base);
        }
        stream.reset();
        SorvenRelease(&queue->base);
    }
}

}  // namespace
}  // namespace sorven::camera
