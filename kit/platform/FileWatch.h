// A watch of one file-system item, usually a folder, over inotify: the
// platform's stand-in for a file-system object source. Each change the kernel
// reports becomes one call of the handler, on the queue given at the start,
// in the order the changes happened; nothing is merged or debounced.
//
// Events, as a folder sees them:
//   write   an entry was created, deleted or moved in or out
//   extend  an entry was created or moved in (the folder grew)
//   rename  the watched item itself was renamed or moved
//   deleted the watched item itself was deleted
// One kernel record may carry several of them (a created entry is both
// `write` and `extend`); the handler gets them together in one call.
//
// Thread-safe: `cancel` and the destructor may be called from any thread,
// the handler's own queue included.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"

namespace sorven {

class FileWatch {
public:
    enum Event : unsigned {
        write = 1u << 0,
        extend = 1u << 1,
        rename = 1u << 2,
        deleted = 1u << 3,
    };
    using Events = unsigned;
    using Handler = std::function<void(Events)>;

    // Starts watching `path` (a link to it is followed) for `events`. Nothing,
    // with `error` set, when the item cannot be watched: it does not exist,
    // may not be read, or the system's watch limit is reached.
    static std::unique_ptr<FileWatch> start(const std::filesystem::path& path, Events events,
                                            std::shared_ptr<Executor> queue, Handler handler, std::error_code& error);

    // Stops at once and closes the descriptor; no handler call starts after
    // this returns, and one running on another thread is waited for.
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // The watch's descriptor, open until the watch is destroyed.
    int descriptor() const;

    // Stops delivering: no handler call starts after this returns. Then
    // `onCancelled` (when given) runs on the queue, after every call already
    // under way. The descriptor stays open until destruction. Idempotent;
    // only the first call's `onCancelled` runs.
    void cancel(Task onCancelled = nullptr);
    bool isCancelled() const;

    struct State;  // shared with pending reads, which may complete after the watch is gone

private:
    explicit FileWatch(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
