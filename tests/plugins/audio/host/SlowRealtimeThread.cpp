// Preloaded into sorven-audio-host by AudioHostQuitTest: once the host starts
// tearing its nodes down (its first pw_stream_destroy), its real-time thread
// is slow, as on a machine busy with other real-time work: each buffer it
// takes waits 50 ms, and it lingers 20 ms after each eventfd it signals
// (how its loop answers a blocking call from the main thread). What the
// main thread hands that thread while the host quits then meets what the
// thread had already picked up, in the orders a busy machine brings about
// now and then. Says on standard error when it has seen the real-time
// thread take a buffer, so a test knows it is in place.
#include <dlfcn.h>
#include <pipewire/stream.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> tearingDown{false};
std::atomic<pid_t> realtimeThread{0};

pid_t currentThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void pw_stream_destroy(pw_stream* stream) {
    static const auto destroy = next<void (*)(pw_stream*)>("pw_stream_destroy");
    tearingDown = true;
    destroy(stream);
}

extern "C" pw_buffer* pw_stream_dequeue_buffer(pw_stream* stream) {
    static const auto dequeue = next<pw_buffer* (*)(pw_stream*)>("pw_stream_dequeue_buffer");
    if (realtimeThread.exchange(currentThread()) == 0) {
        static constexpr char line[] = "slow real-time thread: in place\n";
        (void)!::syscall(SYS_write, STDERR_FILENO, line, sizeof line - 1);
    }
    if (tearingDown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return dequeue(stream);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto written = next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t result = written(fd, data, size);
    if (tearingDown && size == sizeof(std::uint64_t) && currentThread() == realtimeThread)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return result;
}
