// What the clip and the timeline exporter share: one asynchronous export
// that reports its progress (0 to 1), one result and, beside a movie, what
// it lost on its way (ExportReport.h). Both callbacks come on
// the exporter's own threads, never on the main loop as such; callers hop
// to the main loop themselves. The caller keeps the exporter alive until
// the result arrives.
#pragma once

#include <functional>

#include "kit/timeline/export/ExportError.h"
#include "kit/timeline/export/ExportReport.h"

namespace sorven {

class BaseExporter {
public:
    using ProgressHandler = std::function<void(double)>;
    using Completion = std::function<void(ExportResult)>;

    virtual ~BaseExporter() = default;

    // Returns at once; either callback may be empty. (`export` is a keyword.)
    virtual void exportMovie(ProgressHandler progressHandler, Completion completion);
    // What the movie lost on its way; read once the result has come.
    virtual ExportReport report() const { return {}; }
    // Ends the export for good, from any thread but the exporter's own
    // (the application ending, its window going). When it returns, no step
    // of the export runs or will, no callback comes, and neither the
    // unfinished movie nor any work file is left; a movie whose result was
    // already handed over stays. Releasing the exporter alone does not wait:
    // its last step may still be running, and a process that ends meanwhile
    // leaves its files behind.
    virtual void cancel() {}
};

}  // namespace sorven
