// The real-time rule, checked: while a thread is marked as the I/O thread,
// every allocation and every lock or wait call made by the driver (linked
// in statically) or by the host's cycle is counted, and the cycle must make
// none, in every path: plain transfers, a reader catching up, muted sides,
// scaling, the ring's end, hostile times and oversized frame counts.
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

#include "../DriverHarness.h"
#include "plugins/audio/host/AudioCycle.h"

namespace {

// Counts heap calls and lock or wait calls made by a thread while its flag is up, and expects a
// cycle of I/O to make none. The linker's wrappers and the replaced operator new and delete add to
// two shared counters; RealtimeScope clears the counters and raises the flag, and the counts
// outlive it so a test can read them afterwards. The first test makes known calls to show that the
// hooks respond, since a zero from a dead hook would prove nothing. The others run cycles through
// the driver's table and through AudioCycle, with buffers prepared before the scope opens.
thread_local bool tRealtime = false;
// Relaxed order is enough for both counters: the thread that raised its flag and added to them is
// the one that reads them.
std::atomic<int> gAllocations{0};
std::atomic<int> gLocks{0};

// The flag is per thread and starts as a constant false, so allocations made before main or on an
// unmarked thread pass through uncounted.
void countAllocation() {
    if (tRealtime) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
void countLock() {
    if (tRealtime) gLocks.fetch_add(1, std::memory_order_relaxed);
}

// Marks the calling thread as the I/O thread for its scope.
struct RealtimeScope {
    // Scopes must not nest: an inner one would clear the outer one's counts and, on leaving, lower
    // the flag for both.
    RealtimeScope() {
        gAllocations = 0;
        gLocks = 0;
        tRealtime = true;
    }
    ~RealtimeScope() { tRealtime = false; }
};

}  // namespace

// The C allocator and the lock and wait calls, as the linker routes them here.
extern "C" {
// With the GNU linker's --wrap option, a reference to malloc in a linked object goes to
// __wrap_malloc, and __real_malloc names the original. Calls made inside shared libraries are not
// rerouted, which is why operator new is replaced separately below.
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);
int __real_posix_memalign(void**, std::size_t, std::size_t);
void* __real_aligned_alloc(std::size_t, std::size_t);
int __real_pthread_mutex_lock(pthread_mutex_t*);
int __real_pthread_mutex_trylock(pthread_mutex_t*);
int __real_pthread_mutex_timedlock(pthread_mutex_t*, const timespec*);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t*);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t*);
int __real_pthread_cond_wait(pthread_cond_t*, pthread_mutex_t*);
int __real_pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const timespec*);
int __real_sem_wait(sem_t*);
int __real_sem_timedwait(sem_t*, const timespec*);
int __real_sched_yield();
int __real_nanosleep(const timespec*, timespec*);
int __real_usleep(useconds_t);

void* __wrap_malloc(std::size_t size) {
    countAllocation();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, std::size_t size) {
    countAllocation();
    return __real_realloc(pointer, size);
}
void __wrap_free(void* pointer) {
    // Freeing null does nothing, so it is not counted. Freeing a block counts like an allocation,
    // as the heap may have to lock for it.
    if (pointer) countAllocation();
    __real_free(pointer);
}
int __wrap_posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    countAllocation();
    return __real_posix_memalign(out, alignment, size);
}
void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __real_aligned_alloc(alignment, size);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* m) {
    // Counted before forwarding, so a call that then blocks or fails is on record too.
    countLock();
    return __real_pthread_mutex_lock(m);
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* m) {
    // A trylock does not wait, yet it counts: a cycle that merely tries a lock fails the test.
    countLock();
    return __real_pthread_mutex_trylock(m);
}
int __wrap_pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) {
    countLock();
    return __real_pthread_mutex_timedlock(m, t);
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    countLock();
    return __real_pthread_rwlock_rdlock(l);
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    countLock();
    return __real_pthread_rwlock_wrlock(l);
}
int __wrap_pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    countLock();
    return __real_pthread_cond_wait(c, m);
}
int __wrap_pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
    countLock();
    return __real_pthread_cond_timedwait(c, m, t);
}
int __wrap_sem_wait(sem_t* s) {
    countLock();
    return __real_sem_wait(s);
}
int __wrap_sem_timedwait(sem_t* s, const timespec* t) {
    countLock();
    return __real_sem_timedwait(s, t);
}
int __wrap_sched_yield() {
    // Yielding and sleeping share the lock counter, since they too give up the processor in the
    // middle of a cycle.
    countLock();
    return __real_sched_yield();
}
int __wrap_nanosleep(const timespec* t, timespec* r) {
    countLock();
    return __real_nanosleep(t, r);
}
int __wrap_usleep(useconds_t u) {
    countLock();
    return __real_usleep(u);
}
}

// Every C++ allocation in the process comes through these.
void* operator new(std::size_t size) {
    // The memory comes from __real_malloc, not malloc, so one new counts once. Through the wrapper
    // it would count twice and the check for exactly 1 below would fail.
    countAllocation();
    // A new of size 0 must still return a non-null pointer, while malloc(0) may return null, so
    // one byte is asked for.
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation();
    return __real_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
    // Matches __wrap_free: null is ignored, and a block counts once because __real_free bypasses
    // the wrapper.
    if (p) countAllocation();
    __real_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace sorven::audio::test {
namespace {

// Kept where the compiler cannot see them go unused, so no allocation below
// is optimised away.
void* volatile gKeep = nullptr;

TEST(RealtimeWatch, CatchesAllocationsLocksAndWaits) {
    std::mutex mutex;
    const auto counted = [](auto body) {
        RealtimeScope scope;
        body();
        return std::pair{gAllocations.load(), gLocks.load()};
    };
    // The delete comes after the scope has closed, so the count is 1 and not 2.
    auto [allocations, locks] = counted([] { gKeep = new int(1); });
    EXPECT_EQ(allocations, 1);
    delete static_cast<int*>(gKeep);
    std::tie(allocations, locks) = counted([] { gKeep = std::malloc(16); });
    EXPECT_EQ(allocations, 1);
    std::free(gKeep);
    std::tie(allocations, locks) = counted([&] {
        mutex.lock();
        mutex.unlock();
    });
    // Unlocking is not among the wrapped calls, so the pair counts 1.
    EXPECT_EQ(locks, 1);
    std::tie(allocations, locks) = counted([] { sched_yield(); });
    EXPECT_EQ(locks, 1);
    // The previous run left a lock count of 1; a sum of 0 here shows that each scope starts from
    // cleared counters.
    std::tie(allocations, locks) = counted([] {});
    EXPECT_EQ(allocations + locks, 0);
}

class RealtimeCycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
        // Both buffers get their full 50000 samples here, before a scope opens, so cycle() just
        // borrows their pointers.
        played = std::vector<float>(kMaxFrames, 0.5f);
        recorded = std::vector<float>(kMaxFrames);
    }

    // One cycle as an audio server runs it, entirely through the table.
    void cycle(double writeTime, double readTime, std::uint32_t frames) {
        double sampleTime;
        std::uint64_t hostTime, seed;
        bool willDo, inPlace;
        SorvenAudioIOCycleInfo info{};
        info.outputTime.sampleTime = writeTime;
        info.inputTime.sampleTime = readTime;
        auto& t = h.table();
        EXPECT_EQ(t.GetZeroTimeStamp(h.ref(), kDevice, 1, &sampleTime, &hostTime, &seed), 0);
        // The list's elements are not on the heap, so the loop adds no allocation of the test's
        // own.
        for (auto [operation, stream, buffer] :
             {std::tuple{SORVEN_AUDIO_IO_WRITE_MIX, kOutputStream, played.data()},
              std::tuple{SORVEN_AUDIO_IO_READ_INPUT, kInputStream, recorded.data()}}) {
            EXPECT_EQ(t.WillDoIOOperation(h.ref(), kDevice, 1, operation, &willDo, &inPlace), 0);
            EXPECT_EQ(t.BeginIOOperation(h.ref(), kDevice, 1, operation, frames, &info), 0);
            EXPECT_EQ(t.DoIOOperation(h.ref(), kDevice, stream, 1, operation, frames, &info, buffer, nullptr), 0);
            EXPECT_EQ(t.EndIOOperation(h.ref(), kDevice, 1, operation, frames, &info), 0);
        }
    }

    static constexpr std::uint32_t kMaxFrames = 50000;
    DriverHarness h;
    std::vector<float> played, recorded;
};

TEST_F(RealtimeCycle, NoPathAllocatesOrLocks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The inner block lowers the flag before the expectations, so a message built for a failure is
    // not counted.
    const auto run = [&](const char* path, auto body) {
        {
            RealtimeScope scope;
            body();
        }
        EXPECT_EQ(gAllocations.load(), 0) << path;
        EXPECT_EQ(gLocks.load(), 0) << path;
    };
    // The reader stays one buffer behind: cycle 3 writes at 1536 and reads at 1024, which cycle 2
    // wrote. Cycle 0 reads at -512, before anything was written.
    run("steady cycles", [&] {
        for (int i = 0; i < 100; ++i) cycle(512.0 * i, 512.0 * (i - 1), 512);
    });
    run("over the ring's end", [&] { cycle(16000, 15488, 512); });
    // Both times are equal, so the read asks for the frames written a moment earlier in the same
    // cycle.
    run("reader caught up", [&] { cycle(20000, 20000, 512); });
    run("hostile times and counts", [&] {
        cycle(-1e18, nan, 512);
        cycle(nan, -5, 512);
        // At 1e300 neighbouring doubles lie much further apart than 40000, so the subtraction
        // changes nothing and both sides get the same time.
        cycle(1e300, 1e300 - 40000, 40000);
        cycle(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), kMaxFrames);
    });
    // Controls change on another thread between cycles, as a host's would.
    ASSERT_EQ(h.set<float>(kOutputVolume, fourCC("lcsv"), 0.5f), 0);
    ASSERT_EQ(h.set<float>(kInputVolume, fourCC("lcsv"), 0.25f), 0);
    run("scaled", [&] { cycle(30000, 29488, 512); });
    ASSERT_EQ(h.set<std::uint32_t>(kOutputMute, fourCC("bcvl"), 1), 0);
    ASSERT_EQ(h.set<std::uint32_t>(kInputMute, fourCC("bcvl"), 1), 0);
    // The order of these two runs matters: this one follows an unmuted cycle, the next one a muted
    // cycle.
    run("muted, ring wiped", [&] { cycle(31000, 30488, 512); });
    run("muted, ring already clear", [&] { cycle(32000, 31488, 512); });
}

TEST_F(RealtimeCycle, TheHostsCycleNeitherAllocatesNorLocks) {
    // Built before the scope opens, so what its constructor allocates is not counted.
    AudioCycle hostCycle(h.table(), h.ref(), 1, 1024);
    {
        RealtimeScope scope;
        // Lengths that alternate as a resampled stream's do, and one longer
        // than the cycle's buffers, which is cut into several cycles.
        for (std::uint32_t frames : {940u, 941u, 941u, 941u, 940u, 3000u})
            hostCycle.run(played.data(), recorded.data(), frames);
    }
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gLocks.load(), 0);
    EXPECT_EQ(hostCycle.lastError(), 0);
    // The five lengths up to 941 take one cycle each; 3000 frames are cut at 1024 into 1024, 1024
    // and 952. That makes 5 + 3 = 8.
    EXPECT_EQ(hostCycle.cycles(), 8u);
}

}  // namespace
}  // namespace sorven::audio::test
