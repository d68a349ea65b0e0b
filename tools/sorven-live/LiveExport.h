// sorven-live --export: one clip of a saved project exported into a movie
// while the video router runs, as the application exports a clip while its
// phones stream and its screens are shared: in the same process, through
// the same compositing queue as the live scenes. Started on the main loop;
// prints "exportStarted", then one "export" line with the outcome; one that
// never starts prints only the "export" line, with its reason.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace sorven {
class BaseExporter;
}

namespace sorven::live_tool {

struct LiveExportOptions {
    // A project package, the movie to write and the clip's index in it.
    std::string package;
    std::string destination;
    long clip = 0;
};

class LiveExport {
public:
    explicit LiveExport(LiveExportOptions options) : options_(std::move(options)) {}
    ~LiveExport();
    LiveExport(const LiveExport&) = delete;
    LiveExport& operator=(const LiveExport&) = delete;

    // Starts the export once; a project that cannot be read or has no such
    // clip ends it at once with an error line.
    void start();
    // Ends an export that never started (the run ended first) with its error
    // line, saying why.
    void didNotStart(const std::string& reason);
    bool hasStarted() const { return started_; }
    bool isDone() const { return done_; }

private:
    const LiveExportOptions options_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    std::chrono::steady_clock::time_point startedAt_{};
    std::shared_ptr<BaseExporter> exporter_;
};

}  // namespace sorven::live_tool
