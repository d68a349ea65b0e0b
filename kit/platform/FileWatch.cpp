/*
 * Turns inotify records into handler calls. An asynchronous read on the worker pool's context
 * fills the buffer; its completion decodes the records, posts one task per record of interest to
 * the watch's queue and arms the next read. The state is shared with pending reads and queued
 * tasks, so it can outlive the watch; the cancelled flag and the safety flag keep such leftovers
 * from calling the handler.
 */
#include "kit/platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <asio/buffer.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <climits>
#include <cstring>

#include "kit/platform/Mutex.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {

std::uint32_t kernelMask(FileWatch::Events events) {
    std::uint32_t mask = 0;
    if (events & FileWatch::write) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (events & FileWatch::extend) mask |= IN_CREATE | IN_MOVED_TO;
    if (events & FileWatch::rename) mask |= IN_MOVE_SELF;
    if (events & FileWatch::deleted) mask |= IN_DELETE_SELF;
    // The kernel refuses an empty mask; the item's own deletion is filtered
    // out again below.
    return mask ? mask : IN_DELETE_SELF;
}

FileWatch::Events eventsOf(std::uint32_t mask) {
    FileWatch::Events events = 0;
    if (mask & (IN_CREATE | IN_MOVED_TO)) events |= FileWatch::write | FileWatch::extend;
    if (mask & (IN_DELETE | IN_MOVED_FROM)) events |= FileWatch::write;
    if (mask & IN_MOVE_SELF) events |= FileWatch::rename;
    if (mask & (IN_DELETE_SELF | IN_UNMOUNT)) events |= FileWatch::deleted;
    // Records were lost: something changed, nobody knows what.
    if (mask & IN_Q_OVERFLOW) events |= FileWatch::write;
    return events;
}

}  // namespace

struct FileWatch::State : std::enable_shared_from_this<State> {
    State(int fd, Events events, std::shared_ptr<Executor> queue, Handler handler)
        : descriptor(WorkerPool::shared().context()),
          fd(fd),
          events(events),
          queue(std::move(queue)),
          handler(std::make_shared<Handler>(std::move(handler))) {}

    // Reads go through Asio's speculative read, so a record that arrives
    // between two reads is never missed by the edge-triggered reactor.
    void arm() SORVEN_REQUIRES(mutex) {
        descriptor.async_read_some(
            asio::buffer(buffer),
            [self = shared_from_this()](const std::error_code& ec, std::size_t bytes) { self->received(ec, bytes); });
    }

    void received(const std::error_code& ec, std::size_t bytes) {
        MutexLock lock(mutex);
        // Returning without arming ends the chain of reads, and with it the reference the
        // completion held on the state.
        if (cancelled.load(std::memory_order_acquire) || ec) return;
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= bytes) {
            inotify_event record;
            std::memcpy(&record, buffer.data() + offset, sizeof record);
            // Records vary in length: `len` counts the name that follows, padding included, so a
            // 16-byte header with `len` 16 moves the offset by 32.
            offset += sizeof(inotify_event) + record.len;
            // The kernel mask can be wider than what was asked: a watch for `extend` alone sees a
            // creation as `write | extend` (3), and masking with 2 leaves only `extend`.
            const Events delivered = eventsOf(record.mask) & events;
            if (delivered) deliver(delivered);
        }
        arm();
    }

    void deliver(Events delivered) {
        queue->post([self = shared_from_this(), delivered] {
            self->flag->runIfAlive([&] {
                // A cancel that came after this task was queued still wins.
                if (!self->cancelled.load(std::memory_order_acquire)) (*self->handler)(delivered);
            });
        });
    }

    Mutex mutex;  // serialises use of `descriptor` between the reader and `cancel`
    asio::posix::stream_descriptor descriptor SORVEN_GUARDED_BY(mutex);
    // A plain copy of the number, so `descriptor()` can read it without the mutex that guards the
    // stream descriptor.
    const int fd;
    const Events events;
    const std::shared_ptr<Executor> queue;
    const std::shared_ptr<Handler> handler;
    std::shared_ptr<TaskSafetyFlag> flag;
    std::atomic<bool> cancelled{false};
    // Large enough for any one record, so the kernel never refuses a read.
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
};

std::unique_ptr<FileWatch> FileWatch::start(const std::filesystem::path& path, Events events,
                                            std::shared_ptr<Executor> queue, Handler handler, std::error_code& error) {
    error.clear();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    if (::inotify_add_watch(fd, path.c_str(), kernelMask(events)) < 0) {
        error = std::error_code(errno, std::generic_category());
        ::close(fd);
        return nullptr;
    }
    auto state = std::make_shared<State>(fd, events, std::move(queue), std::move(handler));
    // Held until the first read is armed, so a completion on a pool thread waits in `received`
    // until the set-up is over.
    MutexLock lock(state->mutex);
    // Once this succeeds the stream descriptor owns `fd`; the failure paths up to here close it by
    // hand.
    state->descriptor.assign(fd, error);
    if (error) {
        ::close(fd);
        return nullptr;
    }
    // Comes before `arm` because the constructor sets the state's `flag`, which each delivered
    // task dereferences.
    std::unique_ptr<FileWatch> watch(new FileWatch(state));
    state->arm();
    return watch;
}

FileWatch::FileWatch(std::shared_ptr<State> state) : state_(std::move(state)) { state_->flag = safety_.flag(); }

FileWatch::~FileWatch() {
    cancel();
    // Done before the mutex is taken: a handler still running may itself call `cancel`, which
    // needs that mutex, and waiting for it with the mutex held would deadlock.
    safety_.cancel();
    MutexLock lock(state_->mutex);
    std::error_code ignored;
    state_->descriptor.close(ignored);
}

int FileWatch::descriptor() const { return state_->fd; }

void FileWatch::cancel(Task onCancelled) {
    {
        MutexLock lock(state_->mutex);
        // `received` checks this flag and posts its deliveries under the same mutex, so once it is
        // set no further handler task can be queued behind `onCancelled`.
        if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
        std::error_code ignored;
        state_->descriptor.cancel(ignored);
    }
    if (onCancelled) state_->queue->post(std::move(onCancelled));
}

bool FileWatch::isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

}  // namespace sorven
