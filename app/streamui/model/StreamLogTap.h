// The broadcaster's log as its viewers see it: the application's log
// handler hands every record here, and the records written by the RTMP
// client (the broadcaster, its connection, stream and encoders, and the
// FFmpeg messages they route, whose stream key is already masked) go to
// each registered appender. Records and registrations may come from any
// thread; an appender is called on the recording thread and must only
// hand the line on. The application makes one before its log handler and
// keeps it until the process ends: records may arrive until then.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/streamui/model/StreamLogLine.h"
#include "kit/platform/Mutex.h"

namespace sorven::streamui {

struct StreamLogEntry {
    StreamLogLevel level = StreamLogLevel::info;
    std::string file;
    unsigned line = 0;
    std::string function;
    std::string message;
};

class StreamLogTap {
public:
    using Appender = std::function<void(const StreamLogEntry& entry)>;

    // Whether a record from the source file `fileName` is the RTMP client's.
    static bool isBroadcasterSource(std::string_view fileName);

    // The appender is called until the returned token is released.
    [[nodiscard]] std::shared_ptr<void> add(Appender appender);
    // Hands a record on when it is the RTMP client's.
    void record(const LogRecord& record);
    void record(const StreamLogEntry& entry);

private:
    struct Registration {
        Appender appender;
    };
    Mutex mutex_;
    std::vector<std::weak_ptr<Registration>> registrations_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::streamui
