/*
 * Ends the process when a stated rule is broken, after writing the source position and the rule to
 * stderr. For a queue rule the message also names the queue the thread was really running.
 */
#include "kit/platform/Check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {

namespace {
// The queue the calling thread is running, for the failure message.
std::string whereNow() {
    if (auto* queue = DispatchQueue::current()) return "queue \"" + queue->label() + "\"";
    if (auto* queue = ThreadQueue::current()) return "queue \"" + queue->label() + "\"";
    return "a thread of no queue";
}
}  // namespace

void checkFailed(std::string_view condition, const SourceLocation& where) {
    // A string_view need not end in a null byte, so its length goes in as the precision of %.*s,
    // which has to be an int.
    std::fprintf(stderr, "%s:%u: %s: check failed: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name(), static_cast<int>(condition.size()), condition.data());
    // Flushed by hand because abort() is not bound to flush open streams.
    std::fflush(stderr);
    std::abort();
}

void runOnFailed(std::string_view executorExpression, const Executor& executor, const SourceLocation& where) {
    const auto label = executor.label();
    std::fprintf(stderr, "%s:%u: %s: must run on %.*s (\"%.*s\") but runs on %s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(),
                 static_cast<int>(executorExpression.size()), executorExpression.data(), static_cast<int>(label.size()),
                 label.data(), whereNow().c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace sorven
