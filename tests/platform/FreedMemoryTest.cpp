#include "kit/platform/FreedMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "kit/platform/Sanitizers.h"

#if defined(__SANITIZE_THREAD__)
#define FREED_MEMORY_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FREED_MEMORY_TEST_TSAN 1
#endif
#endif
#ifndef FREED_MEMORY_TEST_TSAN
#define FREED_MEMORY_TEST_TSAN 0
#endif

namespace sorven {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What a recording's encoder thread does: fills its arena with blocks of
// one size, writes them, frees them all and ends.
void churnOnAThreadOfItsOwn(std::size_t blockSize, std::size_t total) {
    std::thread([=] {
        std::vector<void*> blocks;
        for (std::size_t made = 0; made < total; made += blockSize) {
            void* block = std::malloc(blockSize);
            ASSERT_NE(block, nullptr);
            std::memset(block, 0x5a, blockSize);
            blocks.push_back(block);
        }
        for (void* block : blocks) std::free(block);
    }).join();
}

// Each case is its own process (one ctest a case), so the thresholds set
// here reach no other test.
TEST(FreedMemoryTest, WhatAThreadFreedLeavesTheProcessAfterTheTrim) {
    if (SORVEN_ADDRESS_SANITIZER || FREED_MEMORY_TEST_TSAN)
        GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine";
    ASSERT_TRUE(returnFreedMemoryAsFreed());
    // The application's history before a recording: a large block mapped
    // and freed, after which the sliding thresholds (were they on) would
    // keep blocks of up to its size in the arenas, and twice that free at
    // an arena's end.
    void* large = std::malloc(16 * kMiB);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 16 * kMiB);
    std::free(large);
    returnFreedMemory();

    // Blocks below the mapping threshold live in the thread's arena; larger
    // ones are mapped on their own.
    for (const std::size_t blockSize : {std::size_t{32} << 10, std::size_t{1} << 20}) {
        SCOPED_TRACE(blockSize);
        const std::size_t before = residentBytes();
        churnOnAThreadOfItsOwn(blockSize, 24 * kMiB);
        returnFreedMemory();
        const std::size_t after = residentBytes();
        EXPECT_LT(after, before + 8 * kMiB)
            << "resident " << before / kMiB << " MiB before, " << after / kMiB << " MiB after";
    }
}

}  // namespace
}  // namespace sorven
