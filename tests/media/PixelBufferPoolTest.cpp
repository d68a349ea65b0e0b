#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "kit/core/Log.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/platform/reactive/CurrentValueSubject.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

class PixelBufferPoolTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    // Log entries written while the test runs.
    std::vector<Log::Entry> logged() {
        std::lock_guard guard(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<Log::Entry> entries_;
    Cancellable logs_ = Log::logs().sink([this](const Log::Entry& entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(entry);
    });
};

TEST_F(PixelBufferPoolTest, BuffersComeBackWhenTheirLastCopyGoes) {
    const auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {64, 32});
    ASSERT_TRUE(pool);
    auto first = pool->createPixelBuffer();
    ASSERT_TRUE(first);
    const auto* memory = first->baseAddress(0);
    first->setColorDescription({ColorRange::video, ColorMatrix::bt601});
    struct NoFence : GpuFence {
        void wait() override {}
    };
    first->setGpuFence(std::make_shared<NoFence>());
    auto copy = *first;
    EXPECT_EQ(copy.useCount(), 2);
    EXPECT_EQ(pool->outstanding(), 1u);
    first.reset();
    EXPECT_EQ(pool->outstanding(), 1u);  // the copy still has it
    EXPECT_EQ(pool->idle(), 0u);
    { auto last = std::move(copy); }
    EXPECT_EQ(pool->outstanding(), 0u);
    EXPECT_EQ(pool->idle(), 1u);

    const auto again = pool->createPixelBuffer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->baseAddress(0), memory);  // the same memory, recycled
    EXPECT_EQ(again->useCount(), 1);
    EXPECT_EQ(again->colorDescription(), (ColorDescription{}));  // as a fresh buffer of the format
    EXPECT_EQ(again->gpuFence(), nullptr);
    EXPECT_EQ(again->size(), (Size<std::int64_t>{64, 32}));
}

TEST_F(PixelBufferPoolTest, RefusesBuffersBeyondItsBoundAndSaysSoOnce) {
    const auto pool = PixelBufferPool::make(PixelFormat::bgra, {8, 8}, {}, 2);
    auto a = pool->createPixelBuffer();
    auto b = pool->createPixelBuffer();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->sharesPixelsWith(*b));
    EXPECT_FALSE(pool->createPixelBuffer());
    EXPECT_FALSE(pool->createPixelBuffer());
    int warnings = 0;
    for (const auto& entry : logged()) {
        if (entry.level == Log::Level::warning && entry.message == "Pixel buffer pool 8x8 BGRA has all 2 buffers out") {
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 2);  // published each time, written once (the once option)
    a.reset();
    EXPECT_TRUE(pool->createPixelBuffer());
}

// A producer that must not stop (a live decoder) gets a buffer of the
// pool's kind made outside it when the pool is dry; it is freed, not
// recycled, and the pool's own count stays within its bound.
TEST_F(PixelBufferPoolTest, ADryPoolMakesBuffersOutsideItselfWhenAsked) {
    const auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {16, 8}, {}, 2);
    auto a = pool->createPixelBuffer();
    auto b = pool->createPixelBuffer();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(pool->createPixelBuffer());
    auto outside = pool->createPixelBuffer(PixelBufferPool::WhenDry::makeOutside);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->pixelFormat(), PixelFormat::nv12FullRange);
    EXPECT_EQ(outside->size(), (Size<std::int64_t>{16, 8}));
    EXPECT_FALSE(outside->sharesPixelsWith(*a) || outside->sharesPixelsWith(*b));
    EXPECT_EQ(pool->outstanding(), 2u);
    EXPECT_EQ(pool->madeOutside(), 1u);
    outside.reset();
    EXPECT_EQ(pool->idle(), 0u) << "a buffer made outside is not kept";
    const auto entries = logged();
    const auto said = std::count_if(entries.begin(), entries.end(), [](const Log::Entry& entry) {
        return entry.message == "Pixel buffer pool 16x8 420f is dry: pictures are made outside it";
    });
    EXPECT_EQ(said, 1);

    // With room again, the pool's own buffers come first.
    a.reset();
    auto again = pool->createPixelBuffer(PixelBufferPool::WhenDry::makeOutside);
    ASSERT_TRUE(again);
    EXPECT_EQ(pool->outstanding(), 2u);
    EXPECT_EQ(pool->madeOutside(), 1u);
}

// Holders that each keep a picture for later reserve what they keep: the
// bound follows them, and what they give up is freed, not hoarded.
TEST_F(PixelBufferPoolTest, ReservationsRaiseTheBoundWhileTheyLive) {
    const auto pool = PixelBufferPool::make(PixelFormat::bgra, {8, 8}, {}, 2);
    std::vector<PixelBuffer> out;
    auto reservation = pool->reserve(3);
    EXPECT_EQ(pool->maxOutstanding(), 5u);
    while (auto buffer = pool->createPixelBuffer()) out.push_back(std::move(*buffer));
    EXPECT_EQ(out.size(), 5u);
    const auto entries = logged();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const Log::Entry& entry) {
        return entry.message == "Pixel buffer pool 8x8 BGRA has all 5 buffers out";
    }));

    // A moved reservation is still one; the moved-from one holds nothing.
    auto moved = std::move(reservation);
    EXPECT_EQ(reservation.count(), 0u);
    EXPECT_EQ(moved.count(), 3u);
    EXPECT_EQ(pool->maxOutstanding(), 5u);

    // All back and the reservation gone: the idle buffers beyond the pool's
    // own bound are freed.
    out.clear();
    EXPECT_EQ(pool->idle(), 5u);
    moved = {};
    EXPECT_EQ(pool->maxOutstanding(), 2u);
    EXPECT_EQ(pool->idle(), 2u);

    // Ended while its buffers are out: none is freed under them, and the
    // pool refuses until enough have come back.
    auto second = pool->reserve(1);
    for (int i = 0; i < 3; ++i) out.push_back(*pool->createPixelBuffer());
    second = {};
    EXPECT_EQ(pool->outstanding(), 3u);
    EXPECT_FALSE(pool->createPixelBuffer());
    out.pop_back();
    out.pop_back();
    EXPECT_TRUE(pool->createPixelBuffer());

    // A reservation may outlive its pool.
    auto orphan = PixelBufferPool::make(PixelFormat::bgra, {8, 8})->reserve(4);
    EXPECT_EQ(orphan.count(), 4u);
}

// A value that stores the last picture holds one buffer of the pool; a
// subject that stores nothing holds none.
TEST_F(PixelBufferPoolTest, PublishedValuesCountAgainstThePool) {
    const auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {16, 16});
    const auto placeholder = *PixelBuffer::create(PixelFormat::nv12FullRange, 16, 16);
    CurrentValueSubject<PixelBuffer> latest(placeholder);
    PassthroughSubject<PixelBuffer> frames;
    int delivered = 0;
    auto subscription = frames.sink([&](const PixelBuffer&) { ++delivered; });
    for (int i = 0; i < 5; ++i) {
        const auto picture = pool->createPixelBuffer();
        ASSERT_TRUE(picture);
        frames.send(*picture);
        latest.send(*picture);
    }
    EXPECT_EQ(delivered, 5);
    EXPECT_EQ(pool->outstanding(), 1u);
    latest.send(placeholder);
    EXPECT_EQ(pool->outstanding(), 0u);
}

TEST_F(PixelBufferPoolTest, BuffersOutliveTheirPool) {
    std::weak_ptr<PixelBufferPool> gone;
    const auto buffer = [&] {
        const auto pool = PixelBufferPool::make(PixelFormat::bgra, {8, 8});
        gone = pool;
        return pool->createPixelBuffer();
    }();
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(gone.expired());
    buffer->mutableBaseAddress()[0] = 1;  // still valid memory; freed, not returned, at the end
}

TEST_F(PixelBufferPoolTest, RefusesWhatItCannotMake) {
    EXPECT_FALSE(PixelBufferPool::make(static_cast<PixelFormat>(fourCharCode("2vuy")), {8, 8}));
    EXPECT_FALSE(PixelBufferPool::make(PixelFormat::bgra, {0, 8}));
    EXPECT_FALSE(PixelBufferPool::make(PixelFormat::bgra, {PixelBuffer::maxDimension + 1, 8}));
    EXPECT_FALSE(PixelBufferPool::make(PixelFormat::bgra, {8, 8}, {false, 48}));
    EXPECT_FALSE(PixelBufferPool::make(PixelFormat::bgra, {8, 8}, {}, 0));

    // An allocator whose buffers do not fit the pool gets them refused.
    const auto wrongSize = PixelBufferPool::make(
        PixelFormat::bgra, {8, 8}, {}, 4,
        [](PixelFormat format, int, int, const PixelBufferAttributes&) { return PixelBuffer::create(format, 9, 9); });
    EXPECT_FALSE(wrongSize->createPixelBuffer());
    EXPECT_EQ(wrongSize->outstanding(), 0u);
}

// The process-wide pools: one per size and format, GPU-compatible, made
// with the GPU layer's allocator once it is installed; a failed pool is not
// kept, so a later request tries again.
TEST_F(PixelBufferPoolTest, SharedPoolsAreOnePerSizeAndFormat) {
    const auto nv12 = pixelFormatCode(PixelFormat::nv12FullRange);
    const auto bgra = pixelFormatCode(PixelFormat::bgra);
    const auto a = PixelBufferPool::shared({320, 180}, nv12);
    const auto b = PixelBufferPool::shared({320, 180}, bgra);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(PixelBufferPool::shared({320, 180}, nv12), a);
    EXPECT_TRUE(a->attributes().gpuCompatible);
    EXPECT_TRUE(a->createPixelBuffer()->isGpuCompatible());

    EXPECT_FALSE(PixelBufferPool::shared({320, 180}, 7));
    EXPECT_FALSE(PixelBufferPool::shared({320, 180}, 7));
    int created = 0, failed = 0;
    for (const auto& entry : logged()) {
        created += entry.level == Log::Level::debug && entry.message == "Created pixel buffer pool for 320x180";
        failed += entry.level == Log::Level::error && entry.message == "Error creating pixel buffer pool 320x180 7";
    }
    EXPECT_EQ(created, 2);
    EXPECT_EQ(failed, 2);

    std::atomic<int> allocations{0};
    PixelBufferPool::setGpuCompatibleAllocator(
        [&](PixelFormat format, int width, int height, const PixelBufferAttributes& attributes) {
            ++allocations;
            EXPECT_TRUE(attributes.gpuCompatible);
            return PixelBuffer::create(format, width, height, attributes);
        });
    const auto gpu = PixelBufferPool::shared({322, 180}, nv12);
    PixelBufferPool::setGpuCompatibleAllocator({});
    ASSERT_TRUE(gpu);
    auto buffer = gpu->createPixelBuffer();
    EXPECT_EQ(allocations.load(), 1);
    buffer.reset();
    EXPECT_TRUE(gpu->createPixelBuffer());
    EXPECT_EQ(allocations.load(), 1);  // recycled, not allocated again
}

TEST_F(PixelBufferPoolTest, TakingAndReleasingFromManyThreadsKeepsTheCount) {
    const auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {32, 32}, {}, 8);
    std::vector<std::thread> threads;
    std::atomic<int> taken{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (const auto buffer = pool->createPixelBuffer()) {
                    ++taken;
                    buffer->mutableBaseAddress(0)[0] = static_cast<std::uint8_t>(i);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(pool->outstanding(), 0u);
    EXPECT_LE(pool->idle(), 8u);
    pool->flush();
    EXPECT_EQ(pool->idle(), 0u);
}

}  // namespace
}  // namespace sorven
